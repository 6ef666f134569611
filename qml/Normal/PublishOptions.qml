import QtQuick 2.11
import QtQuick.Controls 2.4

// Publishing to the user's MQTT broker on the Options page. Every field is written to the
// options file when it is left; the password goes to the keyring, never into the file. A port
// or prefix the program cannot use is refused, or, when the file holds it, shown as wrong;
// either way with the reason under the row.
Column {
    id: rootPublish

    property var settings: itemOptions.value("mqtt") || ({})

    function text(aKey, aDefault) {
        var value = settings[aKey]
        return value === undefined || value === null ? aDefault : String(value)
    }

    // An undefined value removes the key: the default.
    function store(aKey, aValue) {
        var next = {}
        for (var key in settings)
            next[key] = settings[key]
        if (aValue === undefined)
            delete next[aKey]
        else
            next[aKey] = aValue
        // The usual port follows the choice of TLS unless the user set another one.
        if (aKey === "tls") {
            var port = Number(next.port || 0)
            if (port === 0 || port === 1883 || port === 8883)
                next.port = aValue ? 8883 : 1883
        }
        itemOptions.setValue("mqtt", next)
        settings = itemOptions.value("mqtt") || ({})
    }

    // Each stores the typed value, or answers why it cannot be used. An empty field means the
    // default.
    function storePort(aText) {
        var empty = aText.trim() === ""
        var problem = empty ? "" : itemOptions.portProblem(aText)
        if (problem === "")
            store("port", empty ? undefined : Number(aText))
        return problem
    }

    function storePrefix(aKey, aText) {
        var problem = itemPublisher.prefixProblem(aText)
        if (problem === "")
            store(aKey, aText.trim())
        return problem
    }

    spacing: 2

    Label {
        objectName: "labelPublishing"
        text: qsTr("Publishing (MQTT)")
        font.bold: true
        font.pointSize: 12
    }

    Switch {
        objectName: "switchPublish"
        text: qsTr("Publish the readings to an MQTT broker")
        checked: rootPublish.settings.enabled === true
        onToggled: rootPublish.store("enabled", checked)
    }

    Row {
        spacing: 6

        Column {
            Label {
                objectName: "labelMqttHost"
                text: qsTr("Broker host")
            }

            TextField {
                objectName: "fieldMqttHost"
                width: 260
                selectByMouse: true
                text: rootPublish.text("host", "")
                onEditingFinished: rootPublish.store("host", text.trim())
            }
        }

        Column {
            Label {
                objectName: "labelMqttPort"
                text: qsTr("Port")
            }

            CheckedField {
                id: fieldPort
                objectName: "fieldMqttPort"
                width: 80
                storedText: rootPublish.text("port",
                                             rootPublish.settings.tls === true ? "8883" : "1883")
                storedProblem: itemOptions.portProblem(rootPublish.settings.port)
                inputMethodHints: Qt.ImhDigitsOnly
                onTyped: settle(aText, rootPublish.storePort(aText))
            }
        }

        Switch {
            objectName: "switchMqttTls"
            anchors.bottom: parent.bottom
            text: qsTr("Use TLS")
            checked: rootPublish.settings.tls === true
            onToggled: rootPublish.store("tls", checked)
        }
    }

    FieldProblem {
        objectName: "problemMqttPort"
        fieldName: qsTr("Port")
        problem: fieldPort.problem
    }

    Column {
        visible: rootPublish.settings.tls === true

        Label {
            objectName: "labelMqttCaFile"
            text: qsTr("CA file")
        }

        TextField {
            objectName: "fieldMqttCaFile"
            width: 400
            selectByMouse: true
            placeholderText: qsTr("empty: the system's authorities")
            text: rootPublish.text("caFile", "")
            onEditingFinished: rootPublish.store("caFile", text.trim())
        }
    }

    Row {
        spacing: 6

        Column {
            Label {
                objectName: "labelMqttUser"
                text: qsTr("User name")
            }

            TextField {
                objectName: "fieldMqttUser"
                width: 170
                selectByMouse: true
                placeholderText: qsTr("optional")
                text: rootPublish.text("username", "")
                onEditingFinished: rootPublish.store("username", text)
            }
        }

        Column {
            Label {
                objectName: "labelMqttPassword"
                text: qsTr("Password")
            }

            TextField {
                objectName: "fieldMqttPassword"
                width: 170
                echoMode: TextInput.Password
                placeholderText: itemPublisher.hasPassword ? qsTr("password kept")
                                                           : qsTr("optional")
                onEditingFinished: {
                    if (text.length > 0)
                        itemPublisher.setPassword(text)
                    text = ""
                }
            }
        }
    }

    // For a recorder without a keyring (a service): a file that only its owner may read.
    Column {
        Label {
            objectName: "labelMqttPasswordFile"
            text: qsTr("Password file (used where no keyring answers)")
        }

        TextField {
            objectName: "fieldMqttPasswordFile"
            width: 400
            selectByMouse: true
            placeholderText: qsTr("optional: a file that holds only the password")
            text: rootPublish.text("passwordFile", "")
            onEditingFinished: rootPublish.store("passwordFile", text.trim() === "" ? undefined
                                                                                  : text.trim())
        }
    }

    Label {
        objectName: "textNoKeyring"
        width: parent.width
        visible: !itemPublisher.keyringAvailable
        wrapMode: Text.WordWrap
        color: "orange"
        text: qsTr("No keyring answers on this desktop: the password is kept for this session only.")
    }

    Row {
        spacing: 6

        Column {
            Label {
                objectName: "labelTopicPrefix"
                text: qsTr("Topic prefix")
            }

            CheckedField {
                id: fieldTopicPrefix
                objectName: "fieldTopicPrefix"
                width: 170
                placeholderText: "thermowisp"
                storedText: rootPublish.text("topicPrefix", "thermowisp")
                storedProblem: itemPublisher.prefixProblem(rootPublish.text("topicPrefix", ""))
                onTyped: settle(aText, rootPublish.storePrefix("topicPrefix", aText))
            }
        }

        Column {
            Label {
                objectName: "labelDiscoveryPrefix"
                text: qsTr("Discovery prefix")
            }

            CheckedField {
                id: fieldDiscoveryPrefix
                objectName: "fieldDiscoveryPrefix"
                width: 170
                placeholderText: "homeassistant"
                storedText: rootPublish.text("discoveryPrefix", "homeassistant")
                storedProblem: itemPublisher.prefixProblem(rootPublish.text("discoveryPrefix",
                                                                            ""))
                onTyped: settle(aText, rootPublish.storePrefix("discoveryPrefix", aText))
            }
        }
    }

    FieldProblem {
        objectName: "problemTopicPrefix"
        fieldName: qsTr("Topic prefix")
        problem: fieldTopicPrefix.problem
    }

    FieldProblem {
        objectName: "problemDiscoveryPrefix"
        fieldName: qsTr("Discovery prefix")
        problem: fieldDiscoveryPrefix.problem
    }

    Label {
        objectName: "textPublishStatus"
        width: parent.width
        wrapMode: Text.WordWrap
        text: qsTr("Status: ") + itemPublisher.status
    }
}
