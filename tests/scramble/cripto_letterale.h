#pragma once

// The file scrambler done the slow, literal way: one step per position, each reading the 16-bit
// word at offsets position-1 and position, XORing it with the key and writing it back. It is the
// yardstick the fast block version is checked (tests) and timed (bench) against.

#include <QFile>
#include <QString>

// Returns false when the file could not be opened (then nothing was touched).
inline bool cripto_file_letterale(const QString& nomefile, int chiave_iniziale)
{
    // Unbuffered: each read and write is one system call at its offset, as a step asks for.
    QFile f(nomefile);
    if (!f.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) return false;

    int chiave = chiave_iniziale;
    qint64 posizione = 0;
    bool fine_file = false;
    while (!fine_file) {
        unsigned char coppia[2] = {0, 0};
        if (posizione >= 1) {
            if (!f.seek(posizione - 1) || f.read(reinterpret_cast<char*>(coppia), 2) < 2)
                fine_file = true;
        }
        quint16 parola = quint16(coppia[0] | (coppia[1] << 8)); // little-endian
        parola ^= quint16(chiave);
        if (--chiave == 0) chiave = chiave_iniziale;
        if (posizione >= 1 && !fine_file) {
            coppia[0] = uchar(parola & 0xFF);
            coppia[1] = uchar(parola >> 8);
            f.seek(posizione - 1);
            f.write(reinterpret_cast<const char*>(coppia), 2);
        }
        ++posizione;
    }
    f.close();
    return true;
}
