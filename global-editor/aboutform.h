#pragma once
// "About Oskel Global Editor"; the Help menu's manual is in helpdocument.h.

#include "session/ui/aboutform.h"
#include "session/ui/helpdocument.h"

class TGlobalAboutForm : public TAboutForm {
public:
    explicit TGlobalAboutForm(QWidget *parent = nullptr);
};
