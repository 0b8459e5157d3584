pragma Singleton
import QtQuick
import Kavrel.Core

// The application's one theme, "white". A stored theme name that is not known falls
// back to the controls' own default look. Text sizes are design units (Units.u).
QtObject {
    readonly property bool white: AppNotifier.theme === "white"

    readonly property color primary: white ? "#2E8FF8" : "#1E88E5"
    readonly property color primaryDark: white ? "#C1E4FC" : "#90CAF9"
    readonly property color primaryLight: "#FFFFFF"
    readonly property color background: "#FFFFFF"      // scaffold, canvas and cards
    readonly property color highlight: white ? "#E2E2E2" : "#DDDDDD" // hover and press
    readonly property color divider: white ? "#F2F2F2" : "#E0E0E0"
    readonly property real dividerThickness: 1         // design units

    // The iOS-style override the pages use.
    readonly property color cupertinoPrimary: white ? "#04498E" : "#1E88E5"
    readonly property color barBackground: "#FFFFFF"
    readonly property color pageBackground: white ? "#F6F6F6" : "#FAFAFA"

    readonly property color navigationBar: "#FFFFFF"
    readonly property color navigationShadow: "#F2F2F2"
    readonly property color navigationIndicator: "#222222"
    readonly property color bottomBarBackground: "#FCFCFC"
    readonly property color bottomBarSelected: "#2E8FF8"
    readonly property color bottomBarUnselected: "#A4A4A4"
    readonly property color selection: "#0480E2"
    readonly property color cursor: "#0480E2"
    readonly property color selectionHandle: "#04498E"
    readonly property real listTilePadding: 30          // design units, left and right

    readonly property color text: "#222222"
    readonly property color secondaryText: "#999999"
    readonly property color hintText: "#A4A4A4"
    readonly property color danger: "#F53F3F"
    readonly property color warning: "#FF9A2E"
    readonly property color success: "#00B42A"
    readonly property string fontFamily: "Noto Sans CJK SC"

    // Text styles by name: size in design units, weight, colour.
    readonly property var headlineLarge: ({ size: 36, weight: Font.Bold, color: "#222222" })
    readonly property var headlineMedium: ({ size: 32, weight: Font.Bold, color: "#222222" })
    readonly property var headlineSmall: ({ size: 28, weight: Font.Bold, color: "#222222" })
    readonly property var titleLarge: ({ size: 32, weight: Font.Normal, color: "#222222" })
    readonly property var titleMedium: ({ size: 28, weight: Font.Normal, color: "#222222" })
    readonly property var titleSmall: ({ size: 24, weight: Font.Normal, color: "#222222" })
    readonly property var bodyLarge: ({ size: 28, weight: Font.Normal, color: "#999999" })
    readonly property var bodyMedium: ({ size: 24, weight: Font.Normal, color: "#999999" })
    readonly property var bodySmall: ({ size: 20, weight: Font.Normal, color: "#A4A4A4" })
    readonly property var displayLarge: ({ size: 32, weight: Font.Normal, color: "#A4A4A4" })
    readonly property var displayMedium: ({ size: 24, weight: Font.Normal, color: "#A4A4A4" })
    readonly property var displaySmall: ({ size: 20, weight: Font.Normal, color: "#A4A4A4" })
    readonly property var labelLarge: ({ size: 32, weight: Font.Normal, color: "#FFFFFF" })
    readonly property var labelMedium: ({ size: 28, weight: Font.Normal, color: "#FFFFFF" })
    readonly property var labelSmall: ({ size: 20, weight: Font.Normal, color: "#FFFFFF" })
}
