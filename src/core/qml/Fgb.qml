import QtQuick

// A view that follows an observable value: the builder's view is made once and its
// `value` property follows `value` from then on.
//     Fgb { value: Global.userInfo; builder: Component { Text { property var value; text: value.name ?? "" } } }
Loader {
    id: fgb

    property var value
    property Component builder

    sourceComponent: builder
    onLoaded: {
        if (item && "value" in item)
            item.value = Qt.binding(() => fgb.value)
    }
}
