// The debug panel: the Debug command and the panel's text.
#include "view/ravelin_view.h"

#include "engine/directory.h"
#include "view/debug_text.h"
#include "view/debug_text_loader.h"
#include "view/volume_access.h"

#include <QPlainTextEdit>

bool CRavelinView::OnDebug() {
    const bool visible = !DebugVisible(document);
    SetDebugVisible(document, visible);
    LayoutPanes();
    if (visible) {
        if (Directory* folder = SelectedFolder()) {
            ShowDebugText(folder);
        }
    } else {
        debugLoader->Clear();
    }
    return visible;
}

void CRavelinView::ShowDebugText(Directory* folder) {
    if (!folder || !VolumeIsOpen(document)) {
        return;
    }
    debugLoader->Load(DebugTextHead(VolumeAnalysis(document), folder->GetDirectoryAnalysis()),
                      RawTableBytes(*folder));
}

bool CRavelinView::DebugTextLoading() const {
    return debugLoader->Loading();
}
