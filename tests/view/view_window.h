// One main window with its view, set up as at start-up, for the widget tests of the view.
#pragma once

#include "app/main_frame.h"
#include "engine/drive.h"
#include "look/color_theme.h"
#include "tasks/task.h"
#include "view/ravelin_view.h"

#include <QTest>

#include <memory>

struct ViewWindow {
    Drive document;
    ColorTheme theme;
    TaskManager tasks;
    std::unique_ptr<CMainFrame> frame;
    CRavelinView* view = nullptr;

    ViewWindow() {
        frame = std::make_unique<CMainFrame>(tasks);
        view = new CRavelinView(document, theme, tasks);
        frame->SetView(view);
        view->OnInitialUpdate();
        frame->show();
    }

    // Sizes the frame so the view gets w x h.
    bool SetViewSize(int w, int h) {
        frame->resize(w + frame->width() - view->width(), h + frame->height() - view->height());
        return QTest::qWaitFor([&] { return view->size() == QSize(w, h); }, 2000);
    }
};
