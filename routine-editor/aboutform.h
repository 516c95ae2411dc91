#pragma once
// "About Oskel Routine Editor"; the Help menu's manual is in helpdocument.h.

#include "session/ui/aboutform.h"
#include "session/ui/helpdocument.h"

class TRoutineAboutForm : public TAboutForm {
public:
    explicit TRoutineAboutForm(QWidget *parent = nullptr);
};
