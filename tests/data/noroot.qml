import QtQuick 2.11
import com.marrowfen.qml.NoSuchModule 1.0

Item {
}
