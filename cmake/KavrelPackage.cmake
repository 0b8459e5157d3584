# Debian packages (cmake --build build --target package, or cpack in the build folder):
# kavrel_<version>_amd64.deb, the app, and kavrel-service_<version>_amd64.deb, the local
# test service, which a user's machine gets only when asked for.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kavrel")
set(CPACK_PACKAGE_CONTACT "Kavrel developers <dev@kavrel.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL kavrel service)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies of the linked libraries, found by dpkg-shlibdeps (our own libkavrel_webview
# through the web view plugin's $ORIGIN run path).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_KAVREL_PACKAGE_NAME kavrel)
set(CPACK_COMPONENT_KAVREL_DESCRIPTION "desktop instant-messaging client
Kavrel signs in to one service host over HTTPS and an encrypted WebSocket:
one-to-one and group chat with text, pictures, video, voice and files,
contacts, groups, QR codes, web pages and voice and video calls.")
# What linking does not show: the QML modules the views import, the SVG image plugin
# and TLS (loaded by Qt at run time), the GStreamer plugins of the media library and
# the calls, and the fonts every text is set in.
set(kavrel_runtime
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-layouts
  qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qtquick-dialogs
  qml6-module-qt-labs-folderlistmodel qml6-module-qt-labs-qmlmodels
  qml6-module-qtmultimedia qml6-module-qtwebengine
  libqt6svg6 libssl3
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-nice
  fonts-noto-cjk fonts-noto-color-emoji)
string(REPLACE ";" ", " CPACK_DEBIAN_KAVREL_PACKAGE_DEPENDS "${kavrel_runtime}")

set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME kavrel-service)
set(CPACK_COMPONENT_SERVICE_DESCRIPTION "local test service for Kavrel
A small service with demo users for trying out and testing the Kavrel client
on one machine: HTTPS REST, the encrypted push channel, routing, offline
queues, uploads and call signals. Not meant for real use.")
set(CPACK_DEBIAN_SERVICE_PACKAGE_SECTION devel)

include(CPack)
