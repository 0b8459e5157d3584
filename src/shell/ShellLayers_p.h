#pragma once

class QQuickItem;
class QQuickWindow;

// Full-window layers above the root view, in the order menu, then banner: the root view's
// own layers when it set them (UI.setLayers), otherwise layers made on first use in the
// window's content, kept as big as the window and below the controls' popup overlay.
namespace ShellLayers {
enum Kind { Menu, Banner };
QQuickItem *layer(QQuickWindow *window, Kind kind);
} // namespace ShellLayers
