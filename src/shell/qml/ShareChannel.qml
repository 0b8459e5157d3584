import QtQuick
import Kavrel.Shell

// One sideways-scrolling row of share items, in display order.
QtObject {
    default property list<ShareItem> items
}
