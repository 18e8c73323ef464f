#include <QApplication>
#include <QLabel>

#include <cstdint>

// The program file's version note, read by GetFileVer without running the program.
extern "C" __attribute__((section(".fileversion"), used)) const std::uint16_t kVorkaFileVersion[4] = {1, 5, 0, 0};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("vorka"));
    label.show();
    return app.exec();
}
