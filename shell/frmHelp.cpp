#include "shell/frmHelp.h"

#include "core/frmMain.h"
#include "core/ui_metrics.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace quarn {

namespace {

// 0x00404000 in blue-green-red order: dark cyan.
const QColor kHelpColour(0x00, 0x40, 0x40);

} // namespace

QString HelpText()
{
    static const QString paragraphs[] = {
        QStringLiteral("1. "
                       "使用方法：输入出发城市，到达城市(注意城市名称必须用中文，不支持英文或拼音)，出发日期后，点击查"
                       "询按钮即可。软件会自动定时查询符合您要求的所有航班信息，并以列表的方式展示。如您看到符合您要"
                       "求的航班信息，点击预订按钮即可跳转到预订页面进行预订。"),
        QStringLiteral("2.【当前最低价格】：当前线路最近一次查询获得的航班信息中的最低价格；【历史最低价格】：当前线路"
                       "从第一次查询，到最近一次查询获得的所有航班信息中的最低价格；【查询间隔】：软件上一次和下一次自"
                       "动查询的间隔时间；【关注价格】：您关注的价格，当发现有低于该价格的航班信息时，软件会弹出窗口提"
                       "醒您注意。【开机自动启动】：勾选该项目，软件会在开机时自动启动，方便您使用。"),
        QStringLiteral("3. "
                       "软件会记录当前航班信息中的最低价格，显示为当前最低价格，如当前最低价格比您设置的关注价格低，或"
                       "比历史最低价格低，软件会弹出窗口提示您注意该航班信息，如您对该航班满意，可点击预订按钮进行预订"
                       "。"),
        QStringLiteral("4. "
                       "使用技巧：(1)设置合适的查询间隔：查询间隔从2分钟到60分钟可选，如您关注的线路价格波动很小，可将"
                       "查询间隔设的长一些。(2)设置合适的关注价格：请根据查询到的航班信息和您的实际需求调整您的关注价"
                       "格，价格太高没有意义，太低可能会错过很多好的航班。(3)设置开机自动启动：当您需要长期关注某条线"
                       "路时，可选择开机自动启动，免去每次开机都要启动软件的麻烦。(4)同时自动查询多条线路：因为本软件"
                       "无需安装即可使用，如果您需要同时查询2条或更多的线路，请新建2个或更多的文件夹，将软件复制到每一"
                       "个新建文件夹中，让每个新建文件夹中的软件负责一条线路，同时运行，互不干扰，即可同时查询多条线路"
                       "。"),
    };
    QString text;
    for (const QString &paragraph : paragraphs) {
        if (!text.isEmpty())
            text += QStringLiteral("\r\n\r\n");
        text += paragraph;
    }
    return text;
}

frmHelp::frmHelp() : QWidget(nullptr)
{
    setObjectName("frmHelp");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("使用帮助"));
    setFont(SongFont(9));
    setFixedSize(7575 / 15, 6870 / 15);

    // cmdOK first, so it is first in the tab order and takes the focus.
    cmdOK = new QPushButton(QStringLiteral("关 闭"), this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setGeometry(Twips(3195, 6360, 1260, 345));
    cmdOK->setDefault(true);

    Frame1 = new QGroupBox(QStringLiteral("帮 助"), this);
    Frame1->setObjectName("Frame1");
    Frame1->setGeometry(Twips(120, 120, 7335, 6015));
    Frame1->setStyleSheet(QStringLiteral("QGroupBox#Frame1 { color: %1; }").arg(kHelpColour.name()));

    lblDescription = new QLabel(Frame1);
    lblDescription->setObjectName("lblDescription");
    lblDescription->setGeometry(Twips(120, 360, 7035, 5490));
    lblDescription->setFont(SongFont(10.5));
    lblDescription->setWordWrap(true);
    lblDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblDescription->setTextFormat(Qt::PlainText);
    QPalette palette = lblDescription->palette();
    palette.setColor(QPalette::WindowText, kHelpColour);
    lblDescription->setPalette(palette);

    cmdOK->setFocus();
    connect(cmdOK, &QPushButton::clicked, this, [this] { Guarded([this] { cmdOK_Click(); }); });

    Guarded([this] { Form_Load(); });
}

void frmHelp::Form_Load()
{
    lblDescription->setText(HelpText());
}

void frmHelp::cmdOK_Click()
{
    close();
}

} // namespace quarn
