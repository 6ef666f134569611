import QtQuick 2.11
import QtQuick.Controls 2.4

// Publishing to the user's MQTT broker on the Options page. Every field is written to the
// options file when it is left; the password goes to the keyring, never into the file.
Column {
    id: rootPublish

    property var settings: itemOptions.value("mqtt") || ({})

    function text(aKey, aDefault) {
        var value = settings[aKey]
        return value === undefined || value === null ? aDefault : String(value)
    }

    function store(aKey, aValue) {
        var next = {}
        for (var key in settings)
            next[key] = settings[key]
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

        TextField {
            objectName: "fieldMqttHost"
            width: 260
            placeholderText: qsTr("broker host")
            text: rootPublish.text("host", "")
            onEditingFinished: rootPublish.store("host", text.trim())
        }

        TextField {
            objectName: "fieldMqttPort"
            width: 80
            placeholderText: qsTr("port")
            text: rootPublish.text("port", rootPublish.settings.tls === true ? "8883" : "1883")
            inputMethodHints: Qt.ImhDigitsOnly
            validator: IntValidator { bottom: 1; top: 65535 }
            onEditingFinished: rootPublish.store("port", Number(text))
        }

        Switch {
            objectName: "switchMqttTls"
            text: qsTr("Use TLS")
            checked: rootPublish.settings.tls === true
            onToggled: rootPublish.store("tls", checked)
        }
    }

    TextField {
        objectName: "fieldMqttCaFile"
        width: 400
        visible: rootPublish.settings.tls === true
        placeholderText: qsTr("CA file (empty: the system's authorities)")
        text: rootPublish.text("caFile", "")
        onEditingFinished: rootPublish.store("caFile", text.trim())
    }

    Row {
        spacing: 6

        TextField {
            objectName: "fieldMqttUser"
            width: 170
            placeholderText: qsTr("user name (optional)")
            text: rootPublish.text("username", "")
            onEditingFinished: rootPublish.store("username", text)
        }

        TextField {
            objectName: "fieldMqttPassword"
            width: 170
            echoMode: TextInput.Password
            placeholderText: itemPublisher.hasPassword ? qsTr("password kept") : qsTr("password (optional)")
            onEditingFinished: {
                if (text.length > 0)
                    itemPublisher.setPassword(text)
                text = ""
            }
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

        TextField {
            objectName: "fieldTopicPrefix"
            width: 170
            placeholderText: qsTr("topic prefix")
            text: rootPublish.text("topicPrefix", "thermowisp")
            onEditingFinished: rootPublish.store("topicPrefix", text.trim())
        }

        TextField {
            objectName: "fieldDiscoveryPrefix"
            width: 170
            placeholderText: qsTr("discovery prefix")
            text: rootPublish.text("discoveryPrefix", "homeassistant")
            onEditingFinished: rootPublish.store("discoveryPrefix", text.trim())
        }
    }

    Label {
        objectName: "textPublishStatus"
        width: parent.width
        wrapMode: Text.WordWrap
        text: qsTr("Status: ") + itemPublisher.status
    }
}
