pragma Singleton
import QtQuick
import Kavrel.Core

QtObject {
    // Reading the revision makes every binding that calls lg depend on it,
    // so a change of language re-evaluates the binding.
    function lg(key, args) {
        I18n.revision
        return I18n.text(key, args ?? {})
    }
}
