// Writes its second and later arguments, one a line in UTF-8, into the file named by the first:
// what the test that starts it sees of the command line.
#include <QCoreApplication>
#include <QFile>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList argomenti = app.arguments();
    if (argomenti.size() < 2) return 2;
    QFile f(argomenti[1]);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    for (const QString& a : argomenti.mid(2))
        f.write(a.toUtf8() + '\n');
    return 0;
}
