#include "toolkit/TApplication.h"
#include "window/Unit1.h"

int main(int /*argc*/, char *argv[])
{
    // The program takes no command line: only its own name goes to Qt.
    int argc = 1;
    TApplication application(argc, argv);
    Application->Initialize();
    Application->CreateForm(Form1);
    return Application->Run();
}
