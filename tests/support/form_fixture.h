#pragma once
// The main form for the window tests: made with its timer stopped (the tests tick the live view
// themselves), shown as the active window, and its six inputs set and read as text.

#include "figure/sweeps.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QStringList>
#include <QTest>

#include <memory>

class FormFixture {
protected:
    void makeForm()
    {
        form_ = std::make_unique<TForm1>();
        form_->Timer1->SetEnabled(false);
    }
    void show()
    {
        form_->show();
        QApplication::setActiveWindow(form_.get());
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    }
    // The inputs top to bottom: Radius, PhaseX, PhaseY, Degree, Density, Gravity.
    TSpinEdit* input(int i) const
    {
        TSpinEdit* inputs[] = {form_->SpinEdit1, form_->SpinEdit2, form_->SpinEdit3,
                               form_->SpinEdit4, form_->SpinEdit5, form_->SpinEdit6};
        return inputs[i];
    }
    void setTexts(const QStringList& texts)
    {
        for (int i = 0; i < 6; ++i)
            input(i)->SetText(texts[i]);
    }
    void setTexts(const figures::Parameters& v)
    {
        setTexts(QStringList{QString::number(v.radius), QString::number(v.phaseX),
                             QString::number(v.phaseY), QString::number(v.degree),
                             QString::number(v.density), QString::number(v.gravity)});
    }
    QStringList texts() const
    {
        QStringList list;
        for (int i = 0; i < 6; ++i)
            list << input(i)->Text();
        return list;
    }

    std::unique_ptr<TForm1> form_;
};
