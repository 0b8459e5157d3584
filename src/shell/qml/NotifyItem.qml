pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Kavrel.Core
import Kavrel.Shell

// The card of one system notice: the time above a white card with an optional picture,
// the logo and title, an optional amount, the text folded to five lines, label-and-value
// lines, link rows and a "Detail" row. Everything shown comes from the service and is
// plain text. The record is `notice` (an Item's `data` holds its children).
Item {
    id: root

    property var notice: ({})
    // Where taps lead; AppRouter.navigateTo unless the page says otherwise.
    property var opener: function (destination) { AppRouter.navigateTo(destination) }

    readonly property var _body: notice && notice.body && typeof notice.body === "object" ? notice.body : ({})
    readonly property string _link: ShellHelpers.text(_body.link)
    readonly property bool _hasLink: _body.link !== undefined && _body.link !== null
    readonly property string _image: ShellHelpers.text(_body.image)
    readonly property string _logo: ShellHelpers.text(_body.logo)
    readonly property string _content: ShellHelpers.text(_body.content)
    readonly property bool _hasAmount: ShellHelpers.hasAmount(_body.amount)
    readonly property bool _income: _hasAmount && Number(_body.amount) > 0
    readonly property var _options: Array.isArray(_body.options) ? _body.options : []
    readonly property var _links: Array.isArray(_body.links) ? _body.links : []
    readonly property real _pad: Units.u(Global.pagePadding)

    function _open(destination) {
        if (destination !== "" && typeof opener === "function")
            opener(destination)
    }

    implicitWidth: Units.u(750)
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: Units.u(20)

        Text {
            objectName: "noticeTime"
            Layout.alignment: Qt.AlignHCenter
            text: ShellHelpers.formatTime(ShellHelpers.text(root.notice ? root.notice.created_at : ""))
            textFormat: Text.PlainText
            color: Theme.secondaryText
            font.pixelSize: Units.u(24)
        }

        Rectangle {
            id: card
            Layout.fillWidth: true
            Layout.leftMargin: root._pad
            Layout.rightMargin: root._pad
            implicitHeight: cardColumn.implicitHeight
            radius: Units.u(16)
            color: "white"
            clip: true

            ColumnLayout {
                id: cardColumn
                width: parent.width
                spacing: 0

                // The tap area: picture, title, amount, content and options.
                Item {
                    Layout.fillWidth: true
                    implicitHeight: tapColumn.implicitHeight

                    MouseArea {
                        objectName: "noticeTapArea"
                        anchors.fill: parent
                        onClicked: if (root._hasLink) root._open(root._link)
                    }

                    ColumnLayout {
                        id: tapColumn
                        width: parent.width
                        spacing: Units.u(20)

                        Image {
                            visible: root._image !== "" && status === Image.Ready
                            Layout.alignment: Qt.AlignHCenter
                            Layout.preferredWidth: Units.u(750) - 2 * root._pad
                            Layout.preferredHeight: status === Image.Ready && implicitWidth > 0
                                                    ? Layout.preferredWidth * implicitHeight / implicitWidth : 0
                            source: root._image !== "" ? ImageSource.url(root._image) : ""
                            fillMode: Image.PreserveAspectFit
                            asynchronous: true
                        }

                        RowLayout {
                            Layout.fillWidth: true
                            Layout.leftMargin: Units.u(30)
                            Layout.rightMargin: Units.u(30)
                            Layout.topMargin: Units.u(24)
                            spacing: Units.u(16)
                            Image {
                                visible: root._logo !== ""
                                Layout.preferredWidth: Units.u(45)
                                Layout.preferredHeight: Units.u(45)
                                source: root._logo !== "" ? ImageSource.url(root._logo) : ""
                                sourceSize: Qt.size(Units.u(90), Units.u(90))
                                fillMode: Image.PreserveAspectFit
                            }
                            Text {
                                objectName: "noticeTitle"
                                text: ShellHelpers.text(root.notice ? root.notice.title : "")
                                textFormat: Text.PlainText
                                color: "#222222"
                                font.pixelSize: Units.u(30)
                            }
                        }

                        Rectangle {
                            Layout.fillWidth: true
                            Layout.leftMargin: Units.u(30)
                            Layout.rightMargin: Units.u(30)
                            implicitHeight: 0.5
                            color: Theme.divider
                        }

                        ColumnLayout {
                            objectName: "noticeAmount"
                            visible: root._hasAmount
                            Layout.fillWidth: true
                            spacing: Units.u(8)
                            Text {
                                Layout.alignment: Qt.AlignHCenter
                                text: root._income ? L.lg("Income amount") : L.lg("Pay amount")
                                textFormat: Text.PlainText
                                color: root._income ? "#4CAF50" : "#F44336"
                                font.pixelSize: Units.u(26)
                            }
                            Row {
                                Layout.alignment: Qt.AlignHCenter
                                Text {
                                    text: "\uFFE5"
                                    textFormat: Text.PlainText
                                    font.pixelSize: Units.u(44)
                                    font.bold: true
                                    color: "#222222"
                                }
                                Text {
                                    objectName: "noticeAmountValue"
                                    text: ShellHelpers.amountText(root._body.amount)
                                    textFormat: Text.PlainText
                                    font.pixelSize: Units.u(64)
                                    font.bold: true
                                    color: "#222222"
                                }
                            }
                        }

                        TextLimitDisplay {
                            visible: root._content !== ""
                            Layout.fillWidth: true
                            Layout.leftMargin: Units.u(30)
                            Layout.rightMargin: Units.u(30)
                            text: root._content
                            maxLines: 5
                        }

                        Repeater {
                            model: root._options
                            delegate: RowLayout {
                                id: optionRow
                                required property var modelData
                                Layout.fillWidth: true
                                Layout.leftMargin: Units.u(30)
                                Layout.rightMargin: Units.u(30)
                                spacing: Units.u(30)
                                Text {
                                    text: ShellHelpers.text(optionRow.modelData ? optionRow.modelData.title : "")
                                    textFormat: Text.PlainText
                                    color: "#999999"
                                    font.pixelSize: Units.u(26)
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: ShellHelpers.text(optionRow.modelData ? optionRow.modelData.text : "")
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    color: "#222222"
                                    font.pixelSize: Units.u(26)
                                }
                            }
                        }

                        Item { implicitHeight: Units.u(10) }
                    }
                }

                Repeater {
                    model: root._links
                    delegate: ListCell {
                        required property var modelData
                        Layout.fillWidth: true
                        title: ShellHelpers.text(modelData ? modelData.title : "")
                        goNext: true
                        enableHover: true
                        padding: ({ left: root._pad, top: Units.u(10), right: root._pad, bottom: Units.u(10) })
                        topLineWidget: Rectangle { implicitHeight: 0.5; color: Theme.divider }
                        onTap: root._open(ShellHelpers.text(modelData ? modelData.link : ""))
                    }
                }

                ColumnLayout {
                    objectName: "noticeDetail"
                    visible: root._link !== ""
                    Layout.fillWidth: true
                    spacing: 0
                    Rectangle { Layout.fillWidth: true; implicitHeight: 0.5; color: Theme.divider }
                    Item {
                        Layout.fillWidth: true
                        implicitHeight: Units.u(88)
                        Text {
                            anchors.left: parent.left
                            anchors.leftMargin: Units.u(30)
                            anchors.verticalCenter: parent.verticalCenter
                            text: L.lg("Detail")
                            textFormat: Text.PlainText
                            color: "#222222"
                            font.pixelSize: Units.u(26)
                        }
                        Image {
                            anchors.right: parent.right
                            anchors.rightMargin: Units.u(30)
                            anchors.verticalCenter: parent.verticalCenter
                            width: Units.u(28)
                            height: Units.u(28)
                            source: ImageSource.url("assets/images/right_arrow.png")
                            sourceSize: Qt.size(width * 2, height * 2)
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: root._open(root._link)
                        }
                    }
                }
            }
        }
    }
}
