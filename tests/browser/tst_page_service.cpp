#include <QtTest>
class tst_PageService : public QObject {
    Q_OBJECT
};
QTEST_MAIN(tst_PageService)
#include "tst_page_service.moc"
