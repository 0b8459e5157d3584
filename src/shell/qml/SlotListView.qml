import QtQuick

// A list whose header and footer are items declared by the user (shown by ItemSlot at
// the list's width), for a "ComponentBehavior: Bound" file: Qt 6.4 never builds a bound
// file's own header or footer component, while its delegates need the pragma to read
// the file's ids. This file is not bound, so the list builds the slots below.
ListView {
    id: view

    property Item headerContent: null
    property Item footerContent: null

    header: headerContent ? slot : null
    footer: footerContent ? slot : null

    Component {
        id: slot
        ItemSlot {
            width: ListView.view ? ListView.view.width : 0
            fill: true
        }
    }

    // The slots are built by the list, out of this file's context: their items come from here.
    Binding {
        target: view.headerItem
        property: "item"
        value: view.headerContent
    }
    Binding {
        target: view.footerItem
        property: "item"
        value: view.footerContent
    }
}
