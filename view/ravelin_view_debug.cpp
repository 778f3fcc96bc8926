// The debug panel: the Debug command and the panel's text.
#include "view/ravelin_view.h"

#include <algorithm>

#include "engine/directory.h"
#include "view/debug_text.h"
#include "view/debug_text_loader.h"
#include "view/volume_access.h"

#include <QPlainTextEdit>

bool CRavelinView::OnDebug() {
    const bool visible = !DebugVisible(document);
    SetDebugVisible(document, visible);
    // The panel opens at two fifths of the view when the bar would leave it too low to read
    // (the bar starts at the bottom until it is first dragged).
    constexpr int kMinPanelHeight = 120;
    const int bottom = height() - 21;
    if (visible && bottom - splitY < kMinPanelHeight) {
        splitY = std::max(30, bottom - std::max(kMinPanelHeight, height() * 2 / 5));
    }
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
