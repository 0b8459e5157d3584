import QtQml

// Carries the window's maximised state from the page header to its window buttons.
QtObject {
    property bool isMaxWindow: false
}
