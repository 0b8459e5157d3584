import QtQuick
import Kavrel.Core
import Kavrel.Shell

// One button of the composer's tool row: a 48 by 48 picture that runs onTap.
VymButtonWidget {
    id: root

    property string image

    signal activated()

    width: Units.u(48)
    height: Units.u(48)
    onTap: activated()

    Image {
        width: Units.u(48)
        height: Units.u(48)
        source: ImageSource.url(root.image)
        sourceSize: Qt.size(width * 2, height * 2)
        fillMode: Image.PreserveAspectFit
    }
}
