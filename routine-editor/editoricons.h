#pragma once
// The routine editor's own pictures: the routine type images of the list and
// the toolbar pictures for commands the icon theme and the style have none
// for. They are drawn, not stored, at the size and device pixel ratio they
// are shown in, so they stay sharp on a scaled screen.

#include <QIcon>
#include <QSizeF>
#include <QStyle>

#include <functional>

class QPainter;

// The program icon ":/oskre/oskre.svg" is a resource of the editor's static
// library: registered here before its first use.
void RegisterEditorResources();

// An icon drawn by `draw` in a box of `designSize` logical units, scaled to
// whatever size and device pixel ratio the icon is asked for.
QIcon PaintedIcon(QSizeF designSize, std::function<void(QPainter &)> draw);

// Images of the routine types: 0 INT, 1 MAC, 2 INC (16 x 16 units).
QIcon RoutineTypeImage(int index);

// Toolbar pictures (24 x 24 units).
enum TToolbarPicture {
    tpSaveAll, tpPrint, tpCut, tpCopy, tpPaste, tpTools, tpCompile,
    // The Debug menu's commands.
    tpDebug, tpRun, tpContinue, tpStepInto, tpStepOver, tpStepOut, tpStop, tpEvaluate
};
QIcon ToolbarPicture(TToolbarPicture kind);

// The icon theme's icon `name`, else the style's or our own picture.
QIcon ThemeIcon(const char *name, QStyle::StandardPixmap fallback);
QIcon ThemeIcon(const char *name, TToolbarPicture fallback);
