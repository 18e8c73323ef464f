# Engine chain, LibreOffice engine, reading and export workers.
vorka_test(tst_workbookengines tst_workbookengines.cpp)
vorka_test(tst_exportplan tst_exportplan.cpp)
vorka_test(tst_readingworker tst_readingworker.cpp)
vorka_test(tst_libreofficeengine tst_libreofficeengine.cpp)
vorka_test(tst_exportworker tst_exportworker.cpp)
