#pragma once
// The keys of the navigation commands, for the window that builds their
// actions. None of them is taken by a menu, the editor popup or the editor
// component's own key assignments.
//
//   Go to Definition     F12, and Ctrl + left click on a reference
//   Find References      Shift+F12
//   Back                 Alt+Left
//   Forward              Alt+Right

#include <Qt>
#include <QKeyCombination>

inline constexpr QKeyCombination kGoToDefinitionKey{Qt::Key_F12};
inline constexpr QKeyCombination kFindReferencesKey{Qt::ShiftModifier, Qt::Key_F12};
inline constexpr QKeyCombination kNavigateBackKey{Qt::AltModifier, Qt::Key_Left};
inline constexpr QKeyCombination kNavigateForwardKey{Qt::AltModifier, Qt::Key_Right};
// A left click with this modifier on a reference goes to its definition.
inline constexpr Qt::KeyboardModifier kGoToDefinitionClickModifier = Qt::ControlModifier;
