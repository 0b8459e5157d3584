#!/usr/bin/env bash
# Lints one QML module's files as the build sees them: the project's modules from the
# build's qml/ folder, Qt's from its install, the module's own files through its
# resource lists. What fails is set in .qmllint.ini at the top of the tree; options
# before the files (e.g. --unqualified warning) override it for this module.
#   qmllint.sh QMLLINT BUILD_QML_DIR QT_QML_DIR QRC_FILES(colon-separated) [OPTION...] FILE...
set -euo pipefail
lint=$1 build_qml=$2 qt_qml=$3 qrcs=$4
shift 4
args=()
IFS=':' read -ra list <<< "$qrcs"
for q in "${list[@]}"; do
  [ -n "$q" ] && args+=(--resource "$q")
done
exec "$lint" --bare -I "$build_qml" -I "$qt_qml" "${args[@]}" "$@"
