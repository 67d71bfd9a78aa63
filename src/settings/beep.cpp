/*
 * Beeps through Qt and counts every ring in an atomic tally.
 */
#include "settings/beep.h"

#include <QApplication>
#include <atomic>

namespace {
std::atomic<int> rings { 0 };
}

void Beep::ring()
{
    ++rings;
    QApplication::beep();
}

int Beep::count() { return rings; }
