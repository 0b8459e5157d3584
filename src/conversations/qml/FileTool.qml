import QtQuick
import Kavrel.Messaging
import Kavrel.Conversations

// The file tool: the open-file dialog for any files, then the checks and "Send(n)".
MessagePcTool {
    property var chat: ({})
    property MessageSenderController composer: null

    objectName: "fileTool"
    image: "assets/images/file.png"
    onActivated: ComposerTools.chooseFiles(chat, composer)
}
