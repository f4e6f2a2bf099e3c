// The demonstration window: number systems on the left, text on the right.
#pragma once

#include "toolkit/TButton.h"
#include "toolkit/textbox/TEdit.h"
#include "toolkit/TForm.h"
#include "toolkit/TGroupBox.h"
#include "toolkit/TLabel.h"
#include "toolkit/memo/TMemo.h"
#include "toolkit/TRadioButton.h"

class TForm1 : public TForm
{
    Q_OBJECT

public:
    TGroupBox *GroupBox1;
    TEdit *Edit1;
    TEdit *Edit2;
    TRadioButton *RadioButton1;
    TRadioButton *RadioButton2;
    TButton *Button1;
    TGroupBox *GroupBox2;
    TMemo *Memo1;
    TLabel *Label1;
    TLabel *Label2;
    TButton *Button2;
    TButton *Button3;
    TLabel *Label3;
    TLabel *Label4;

    // Converts Edit1 into Edit2: decimal to binary when RadioButton1 is
    // chosen, binary to decimal otherwise.
    void Button1Click(QObject *Sender);
    // Removes every blank from Memo1.
    void Button2Click(QObject *Sender);
    // Removes every line break from Memo1.
    void Button3Click(QObject *Sender);
    // Counts the line breaks and blanks of Memo1 into Label2 and Label4.
    void Memo1Change(QObject *Sender);

    explicit TForm1(QWidget *parent = nullptr);
};

extern TForm1 *Form1;
