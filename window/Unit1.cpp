#include "Unit1.h"

#include "Qarvo.h"
#include "toolkit/SysUtils.h"
#include "ui_Unit1.h"

TForm1 *Form1 = nullptr;

namespace {

// The two patterns of the text group, as the library takes them.
constexpr char lineBreak[] = "\r\n";
constexpr char blank[] = " ";

// The library's result copied into our own string; null reads as empty.
String Copy(const char *text)
{
    return text == nullptr ? String() : String(text);
}

// Removes every occurrence of pattern from the memo. A null result means the
// library failed, and the text itself handed back that it had no memory: the
// memo keeps its text rather than losing it (and the user is told). The result
// needs no check: the memo's text is library form, and removing every blank,
// or every CR LF, from it leaves library form (a blank is a character of its
// own, and in library form every CR and LF stands in a CR LF, so none is
// left alone); the memo copies it once.
void RemoveFromMemo(TMemo *memo, const char *pattern)
{
    const String text = memo->Text();
    if (const char *cleaned = delSymbols(text.constData(), pattern)) {
        if (cleaned == text.constData() && !text.isEmpty()) {
            throw EOutOfMemory();
        }
        memo->SetLibraryText(QByteArrayView(cleaned));
    }
}

} // namespace

TForm1::TForm1(QWidget *parent) : TForm(parent)
{
    Ui::TForm1 design;
    LoadDesign(design);
    GroupBox1 = design.GroupBox1;
    Edit1 = design.Edit1;
    Edit2 = design.Edit2;
    RadioButton1 = design.RadioButton1;
    RadioButton2 = design.RadioButton2;
    Button1 = design.Button1;
    GroupBox2 = design.GroupBox2;
    Memo1 = design.Memo1;
    Label1 = design.Label1;
    Label2 = design.Label2;
    Button2 = design.Button2;
    Button3 = design.Button3;
    Label3 = design.Label3;
    Label4 = design.Label4;

    // The counters are heard with their captions.
    Label2->AnnounceAfter(Label1);
    Label4->AnnounceAfter(Label3);

    Bind(Button1, &TButton::OnClick, &TForm1::Button1Click);
    Bind(Button2, &TButton::OnClick, &TForm1::Button2Click);
    Bind(Button3, &TButton::OnClick, &TForm1::Button3Click);
    Bind(Memo1, &TMemo::OnChange, &TForm1::Memo1Change);
}

void TForm1::Button1Click(QObject * /*Sender*/)
{
    if (RadioButton1->Checked()) {
        const int32_t value = StrToInt(Edit1->Text());
        Edit2->SetText(Copy(decToBin(value)));
    } else {
        Edit2->SetText(IntToStr(binToDec(Edit1->Text().constData())));
    }
}

void TForm1::Button2Click(QObject * /*Sender*/)
{
    RemoveFromMemo(Memo1, blank);
}

void TForm1::Button3Click(QObject * /*Sender*/)
{
    RemoveFromMemo(Memo1, lineBreak);
}

void TForm1::Memo1Change(QObject * /*Sender*/)
{
    Label2->SetCaption(IntToStr(countSymbols(Memo1->Text().constData(), lineBreak)));
    Label4->SetCaption(IntToStr(countSymbols(Memo1->Text().constData(), blank)));
}
