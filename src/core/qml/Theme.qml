pragma Singleton
import QtQuick

// The "white" theme: colours and text sizes in one place.
QtObject {
    readonly property color primary: "#3D7EFF"
    readonly property color background: "#FFFFFF"
    readonly property color pageBackground: "#F5F6F7"
    readonly property color text: "#1A1A1A"
    readonly property color secondaryText: "#8C8C8C"
    readonly property color divider: "#EDEDED"
    readonly property color danger: "#F53F3F"
    readonly property color warning: "#FF9A2E"
    readonly property string fontFamily: "Noto Sans CJK SC"
}
