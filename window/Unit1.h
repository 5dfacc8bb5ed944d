#pragma once
// The main window: six parameter inputs with their caption panels, the sweep and clear buttons,
// and the live-view timer.

#include "platform/forms.h"
#include "platform/spinedit.h"

using platform::TButton;
using platform::TObject;
using platform::TPanel;
using platform::TSpinEdit;
using platform::TTimer;

class TForm1 : public platform::TForm {
public:
    TButton* Button1;
    TSpinEdit* SpinEdit1;
    TSpinEdit* SpinEdit2;
    TSpinEdit* SpinEdit3;
    TSpinEdit* SpinEdit4;
    TButton* Button2;
    TTimer* Timer1;
    TSpinEdit* SpinEdit5;
    TPanel* Panel1;
    TPanel* Panel2;
    TPanel* Panel3;
    TPanel* Panel4;
    TPanel* Panel5;
    TSpinEdit* SpinEdit6;
    TPanel* Panel6;
    TButton* Button3;
    TButton* Button4;
    TButton* Button5;
    void Button1Click(TObject* Sender);
    void FormCreate(TObject* Sender);
    void Button2Click(TObject* Sender);
    void Timer1Timer(TObject* Sender);
    void Button3Click(TObject* Sender);
    void Button4Click(TObject* Sender);
    void Button5Click(TObject* Sender);

    // Builds the controls from the layout, then runs FormCreate.
    TForm1();
};

extern TForm1* Form1;
