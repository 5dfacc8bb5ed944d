#pragma once
// A test main for Qt tests: the program's application object stands in for QTEST_MAIN's.

#include "platform/application.h"

#include <QTest>

#define FIGURES_QTEST_MAIN(TestClass)                        \
    int main(int argc, char** argv)                          \
    {                                                        \
        platform::TApplication application(argc, argv);     \
        application.Initialize();                            \
        TestClass test;                                      \
        return QTest::qExec(&test, argc, argv);              \
    }
