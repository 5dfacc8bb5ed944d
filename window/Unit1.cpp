#include "window/Unit1.h"

#include "figure/plot.h"
#include "figure/sweeps.h"
#include "platform/errors.h"
#include "window/canvas_surface.h"

#include <QFont>

using platform::setBounds;

TForm1* Form1 = nullptr;

namespace {

// The live view's blanking rectangle.
platform::TRect R;

// A control of the form, named as the form declares it.
template <class Control>
Control* newControl(TForm1* form, const char* name)
{
    auto* control = new Control(form);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

void layOutInput(TSpinEdit* input, int left, int top, const char* hint)
{
    setBounds(*input, left, top, 81, 22);
    input->SetHint(QString::fromLatin1(hint));
}

void layOutPanel(TPanel* panel, int left, int top, const char* caption)
{
    setBounds(*panel, left, top, 97, 25);
    panel->SetCaption(QString::fromLatin1(caption));
}

void layOutButton(TButton* button, int left, int top, const char* caption)
{
    setBounds(*button, left, top, 105, 25);
    button->SetCaption(QString::fromLatin1(caption));
}

// The inputs' values in the order the sweeps read them.
figures::Parameters values(const TForm1& form)
{
    figures::Parameters v;
    v.radius = form.SpinEdit1->Value();
    v.phaseX = form.SpinEdit2->Value();
    v.phaseY = form.SpinEdit3->Value();
    v.degree = form.SpinEdit4->Value();
    v.density = form.SpinEdit5->Value();
    v.gravity = form.SpinEdit6->Value();
    return v;
}

}  // namespace

TForm1::TForm1()
{
    SetCaption(QStringLiteral("Form1"));
    SetDesignedBounds(192, 114, 749, 520);
    // Designed at 96 dpi in a face most systems lack; narrow sans-serif faces stand in for it, and
    // failing those the system's sans-serif.
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("DejaVu Sans Condensed")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    setFont(font);

    // Created in tab order, which is also the order the form resolves mnemonics in.
    Button1 = newControl<TButton>(this, "Button1");
    layOutButton(Button1, 904, 528, "&View Normal");
    SpinEdit1 = newControl<TSpinEdit>(this, "SpinEdit1");
    layOutInput(SpinEdit1, 112, 8, "Radius");
    SpinEdit2 = newControl<TSpinEdit>(this, "SpinEdit2");
    layOutInput(SpinEdit2, 112, 40, "Phase 1");
    SpinEdit2->SetColor(platform::clInfoBk());
    SpinEdit3 = newControl<TSpinEdit>(this, "SpinEdit3");
    layOutInput(SpinEdit3, 112, 72, "Phase 2");
    SpinEdit3->SetColor(platform::clMoneyGreen);
    SpinEdit4 = newControl<TSpinEdit>(this, "SpinEdit4");
    layOutInput(SpinEdit4, 112, 136, "Degree");
    SpinEdit4->SetColor(platform::clTeal);
    SpinEdit4->SetFontColor(platform::clWhite);
    Button2 = newControl<TButton>(this, "Button2");
    layOutButton(Button2, 904, 664, "&Clear");
    Timer1 = newControl<TTimer>(this, "Timer1");
    Timer1->SetInterval(1);
    SpinEdit5 = newControl<TSpinEdit>(this, "SpinEdit5");
    layOutInput(SpinEdit5, 112, 104, "Density");
    SpinEdit5->SetColor(platform::clMaroon);
    SpinEdit5->SetFontColor(platform::clWhite);
    Panel1 = newControl<TPanel>(this, "Panel1");
    layOutPanel(Panel1, 8, 8, "Radius");
    Panel2 = newControl<TPanel>(this, "Panel2");
    layOutPanel(Panel2, 8, 40, "Angle Phase (X)");
    Panel3 = newControl<TPanel>(this, "Panel3");
    layOutPanel(Panel3, 8, 72, "Angle Phase (Y)");
    Panel4 = newControl<TPanel>(this, "Panel4");
    layOutPanel(Panel4, 8, 104, "Density,Resolution");
    Panel5 = newControl<TPanel>(this, "Panel5");
    layOutPanel(Panel5, 8, 136, "Degree");
    SpinEdit6 = newControl<TSpinEdit>(this, "SpinEdit6");
    layOutInput(SpinEdit6, 112, 168, "Gravity");
    SpinEdit6->SetColor(platform::clSkyBlue);
    Panel6 = newControl<TPanel>(this, "Panel6");
    layOutPanel(Panel6, 8, 168, "Gravity");
    Button3 = newControl<TButton>(this, "Button3");
    layOutButton(Button3, 904, 560, "&View Reflection");
    Button4 = newControl<TButton>(this, "Button4");
    layOutButton(Button4, 904, 592, "View 3");
    Button5 = newControl<TButton>(this, "Button5");
    layOutButton(Button5, 904, 624, "&View 4");

    Button1->OnClick = [this](TObject* Sender) { Button1Click(Sender); };
    Button2->OnClick = [this](TObject* Sender) { Button2Click(Sender); };
    Button3->OnClick = [this](TObject* Sender) { Button3Click(Sender); };
    Button4->OnClick = [this](TObject* Sender) { Button4Click(Sender); };
    Button5->OnClick = [this](TObject* Sender) { Button5Click(Sender); };
    Timer1->OnTimer = [this](TObject* Sender) { Timer1Timer(Sender); };
    OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
    DoCreate();
}

void TForm1::Button1Click(TObject*)
{
    CanvasSurface canvas(*Canvas);
    figures::runSweep(figures::SweepVariant::normal, values(*this), canvas);
}

void TForm1::FormCreate(TObject*)
{
    SpinEdit1->SetValue(90);
    SpinEdit2->SetValue(1);
    SpinEdit3->SetValue(1);
    SpinEdit4->SetValue(1);
    SpinEdit5->SetValue(16);
    SpinEdit6->SetValue(0);
}

void TForm1::Button2Click(TObject*)
{
    const platform::TRect rect = Canvas->ClipRect();
    Canvas->Brush.Color = platform::clBlack;
    Canvas->FillRect(rect);
}

void TForm1::Timer1Timer(TObject*)
{
    using namespace platform;
    try {
        try {
            try {
                try {
                    try {
                        if (!SpinEdit1->Text().isEmpty() && !SpinEdit2->Text().isEmpty()
                            && !SpinEdit3->Text().isEmpty() && !SpinEdit4->Text().isEmpty()
                            && !SpinEdit5->Text().isEmpty() && !SpinEdit6->Text().isEmpty()) {
                            const double radius = SpinEdit1->Value();
                            const double phaseX = SpinEdit2->Value();
                            const double phaseY = SpinEdit3->Value();
                            const double degree = SpinEdit4->Value();
                            const double density = SpinEdit5->Value();
                            CanvasSurface canvas(*Canvas);
                            const std::int32_t gravity = SpinEdit6->Value();
                            figures::PlotFigure(gravity, canvas, figures::kRed, 640, 250, radius,
                                                phaseX, phaseY, degree, density);
                        } else {
                            R = Canvas->ClipRect();
                            Canvas->Brush.Color = clBlack;
                            Canvas->FillRect(R);
                        }
                    } catch (const EInvalidOp&) {
                    }
                } catch (const EConvertError&) {
                }
            } catch (const EAccessViolation&) {
            }
        } catch (const EDivByZero&) {
        }
    } catch (const EZeroDivide&) {
    }
}

void TForm1::Button3Click(TObject*)
{
    CanvasSurface canvas(*Canvas);
    figures::runSweep(figures::SweepVariant::reflection, values(*this), canvas);
}

void TForm1::Button4Click(TObject*)
{
    CanvasSurface canvas(*Canvas);
    figures::runSweep(figures::SweepVariant::view3, values(*this), canvas);
}

void TForm1::Button5Click(TObject*)
{
    CanvasSurface canvas(*Canvas);
    figures::runSweep(figures::SweepVariant::view4, values(*this), canvas);
}
