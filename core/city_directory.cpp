#include "core/city_directory.h"

#include "core/spaces.h"

#include <QStringList>

namespace quarn {

namespace {

// Rows up to this index (exclusive) are the domestic cities.
constexpr std::size_t kDomesticRows = 163;

std::vector<CityCodeRow> MakeTable()
{
    return {
        // Domestic (mainland China)
        {u"哈尔滨", "HRB"},
        {u"齐齐哈尔", "NDG"},
        {u"牡丹江", "MDG"},
        {u"佳木斯", "JMU"},
        {u"黑河", "HEK"},
        {u"依兰", "YLN"},
        {u"长春", "CGQ"},
        {u"延吉", "YNJ"},
        {u"吉林", "JIL"},
        {u"大连", "DLC"},
        {u"沈阳", "SHE"},
        {u"锦州", "JNZ"},
        {u"丹东", "DDG"},
        {u"朝阳", "CHG"},
        {u"鞍山", "IOB"},
        {u"长海", "CNI"},
        {u"呼和浩特", "HET"},
        {u"包头", "BAV"},
        {u"乌兰浩特", "HLH"},
        {u"海拉尔", "HLD"},
        {u"锡林浩特", "XIL"},
        {u"赤峰", "CIF"},
        {u"通辽", "TGO"},
        {u"乌海", "WUA"},
        {u"鄂尔多斯", "DSN"},
        {u"北京", "BJS"},
        {u"天津", "TSN"},
        {u"石家庄", "SJW"},
        {u"秦皇岛", "SHP"},
        {u"太原", "TYN"},
        {u"大同", "DAT"},
        {u"长治", "CIH"},
        {u"运城", "YCU"},
        {u"郑州", "CGO"},
        {u"洛阳", "LYA"},
        {u"南阳", "NNY"},
        {u"安阳", "AYN"},
        {u"武汉", "WUH"},
        {u"荆州", "SHS"},
        {u"襄樊", "XFN"},
        {u"宜昌", "YIH"},
        {u"恩施", "ENH"},
        {u"张家界", "DYG"},
        {u"长沙", "CSX"},
        {u"常德", "CGD"},
        {u"衡阳", "HNY"},
        {u"怀化", "HJJ"},
        {u"永州", "LLF"},
        {u"广州", "CAN"},
        {u"梅县", "MXZ"},
        {u"珠海", "ZUH"},
        {u"汕头", "SWA"},
        {u"深圳", "SZX"},
        {u"湛江", "ZHA"},
        {u"惠州", "HUZ"},
        {u"佛山", "ZCP"},
        {u"兴宁", "XIN"},
        {u"海口", "HAK"},
        {u"三亚", "SYX"},
        {u"南宁", "NNG"},
        {u"桂林", "KWL"},
        {u"北海", "BHY"},
        {u"柳州", "LZH"},
        {u"梧州", "YUZ"},
        {u"百色", "AEB"},
        {u"济南", "TNA"},
        {u"威海", "WEH"},
        {u"青岛", "TAO"},
        {u"潍坊", "WEF"},
        {u"烟台", "YNT"},
        {u"临沂", "LYI"},
        {u"泗水", "SUB"},
        {u"济宁", "JNG"},
        {u"东营", "DOY"},
        {u"南昌", "KHN"},
        {u"九江", "JIU"},
        {u"景德镇", "JDZ"},
        {u"赣州", "KOW"},
        {u"井冈山", "JGS"},
        {u"黄山屯", "TXN"},
        {u"合肥", "HFE"},
        {u"安庆", "AQG"},
        {u"阜阳", "FUG"},
        {u"杭州", "HGH"},
        {u"温州", "WNZ"},
        {u"舟山", "HSN"},
        {u"宁波", "NGB"},
        {u"义乌", "YIW"},
        {u"台州", "HYN"},
        {u"衢州", "JUZ"},
        {u"南京", "NKG"},
        {u"徐州", "XUZ"},
        {u"连云港", "LYG"},
        {u"盐城", "YNZ"},
        {u"常州", "CZX"},
        {u"南通", "NTG"},
        {u"无锡", "WUX"},
        {u"上海", "SHA"},
        {u"厦门", "XMN"},
        {u"福州", "FOC"},
        {u"晋江", "JJN"},
        {u"武夷山", "WUS"},
        {u"连城", "LCX"},
        {u"昆明", "KMG"},
        {u"丽江", "LJG"},
        {u"西双版纳", "JHG"},
        {u"大理", "DLU"},
        {u"芒市", "LUM"},
        {u"迪庆", "DIG"},
        {u"思茅", "SYM"},
        {u"保山", "BSD"},
        {u"昭通", "ZAT"},
        {u"临沧", "LNJ"},
        {u"元谋", "YUA"},
        {u"拉萨", "LXA"},
        {u"昌都", "BPX"},
        {u"林芝", "LZY"},
        {u"成都", "CTU"},
        {u"绵阳", "MIG"},
        {u"宜宾", "YBP"},
        {u"泸州", "LZO"},
        {u"九寨沟", "JZH"},
        {u"攀枝花", "PZI"},
        {u"西昌", "XIC"},
        {u"达县", "DAX"},
        {u"南充", "NAO"},
        {u"广汉", "GHN"},
        {u"广元", "GYS"},
        {u"康定", "KGT"},
        {u"重庆", "CKG"},
        {u"万县", "LIA"},
        {u"贵阳", "KWE"},
        {u"铜仁", "TEN"},
        {u"遵义", "ZYI"},
        {u"安顺", "AVA"},
        {u"兴义", "ACX"},
        {u"西安", "SIA"},
        {u"汉中", "HZG"},
        {u"延安", "ENY"},
        {u"安康", "AKA"},
        {u"榆林", "UYN"},
        {u"兰州", "LHW"},
        {u"敦煌", "DNH"},
        {u"嘉峪关", "JGN"},
        {u"庆阳", "IQN"},
        {u"酒泉", "CHW"},
        {u"西宁", "XNN"},
        {u"格尔木", "GOQ"},
        {u"银川", "INC"},
        {u"乌鲁木齐", "URC"},
        {u"和田", "HTN"},
        {u"伊宁", "YIN"},
        {u"克拉玛依", "KRY"},
        {u"塔城", "TCG"},
        {u"阿勒泰", "AAT"},
        {u"阿克苏", "AKU"},
        {u"库尔勒", "KRL"},
        {u"库车", "KCA"},
        {u"喀什", "KHG"},
        {u"且末", "IQM"},
        {u"哈密", "HMI"},
        {u"富蕴", "FYN"},
        {u"那拉提", "NLT"},
        // International: Asia and Oceania, Hong Kong, Macao and Taiwan included
        {u"香港", "HKG"},
        {u"新加坡", "SIN"},
        {u"首尔", "SEL"},
        {u"曼谷", "BKK"},
        {u"吉隆坡", "KUL"},
        {u"东京", "TYO"},
        {u"台北", "TPE"},
        {u"悉尼", "SYD"},
        {u"澳门", "MFM"},
        {u"普吉", "HKT"},
        {u"墨尔本", "MEL"},
        {u"胡志明", "SGN"},
        {u"大阪", "OSA"},
        {u"巴厘岛", "DPS"},
        {u"马尼拉", "MNL"},
        {u"河内", "HAN"},
        {u"加德满都", "KTM"},
        {u"金边", "PNH"},
        {u"雅加达", "JKT"},
        {u"马累", "MLE"},
        {u"暹粒", "REP"},
        {u"迪拜", "DXB"},
        {u"釜山", "PUS"},
        {u"名古屋", "NGO"},
        {u"奥克兰", "AKL"},
        {u"布里斯班", "BNE"},
        {u"槟城", "PEN"},
        {u"高雄", "KHH"},
        {u"新德里", "DEL"},
        {u"济州岛", "CJU"},
        {u"伊斯坦布尔", "IST"},
        {u"清迈", "CNX"},
        {u"苏梅岛", "USM"},
        {u"福冈", "FUK"},
        {u"德里", "DEL"},
        {u"札幌", "SPK"},
        {u"乌兰巴托", "ULN"},
        {u"孟买", "BOM"},
        {u"珀斯", "PER"},
        {u"阿德莱德", "ADL"},
        {u"惠林顿", "HLG"},
        {u"堪培拉", "CPR"},
        {u"凯恩斯", "CNS"},
        {u"南迪", "NAN"},
        {u"黄金海岸", "OOL"},
        {u"帕皮提", "PPT"},
        // International: the Americas
        {u"纽约", "NYC"},
        {u"洛杉矶", "LAX"},
        {u"多伦多", "YTO"},
        {u"温哥华", "YVR"},
        {u"旧金山", "SFO"},
        {u"芝加哥", "CHI"},
        {u"华盛顿", "WAS"},
        {u"西雅图", "SEA"},
        {u"波士顿", "BOS"},
        {u"底特律", "DTT"},
        {u"亚特兰大", "ATL"},
        {u"蒙特利尔", "YMQ"},
        {u"休斯敦", "HOU"},
        {u"火奴鲁鲁", "HNL"},
        {u"夏威夷", "HNL"},
        {u"达拉斯", "DFW"},
        {u"拉斯维加斯", "LAS"},
        {u"费城", "PHI"},
        {u"圣保罗", "SAO"},
        {u"明尼阿波利斯", "MSP"},
        {u"渥太华", "YOW"},
        {u"凤凰城", "PHX"},
        {u"墨西哥城", "MEX"},
        {u"迈阿密", "MIA"},
        {u"丹佛", "DEN"},
        {u"奥兰多", "ORL"},
        {u"卡尔加里", "YYC"},
        {u"埃德蒙顿", "YEA"},
        {u"布宜诺斯艾利斯", "BUE"},
        {u"里约热内卢", "RIO"},
        {u"匹兹堡", "PIT"},
        {u"波特兰", "PDX"},
        // International: Europe
        {u"伦敦", "LON"},
        {u"巴黎", "PAR"},
        {u"法兰克福", "FRA"},
        {u"莫斯科", "MOS"},
        {u"阿姆斯特丹", "AMS"},
        {u"罗马", "ROM"},
        {u"米兰", "MIL"},
        {u"马德里", "MAD"},
        {u"慕尼黑", "MUC"},
        {u"柏林", "BER"},
        {u"斯德哥尔摩", "STO"},
        {u"伊斯坦布尔", "IST"},
        {u"伯明翰", "BHX"},
        {u"巴塞罗那", "BCN"},
        {u"雅典", "ATH"},
        {u"哥本哈根", "CPH"},
        {u"苏黎世", "ZRH"},
        {u"布鲁塞尔", "BRU"},
        {u"赫尔辛基", "HEL"},
        {u"爱丁堡", "EDI"},
        {u"维也纳", "VIE"},
        {u"格拉斯哥", "GLA"},
        {u"日内瓦", "GVA"},
        {u"圣彼得堡", "LED"},
        {u"都柏林", "DUB"},
        {u"汉堡", "HAM"},
        {u"杜塞尔多夫", "DUS"},
        {u"布拉格", "PRG"},
        {u"布达佩斯", "BUD"},
        {u"基辅", "IEV"},
        {u"里昂", "LYS"},
        {u"曼彻斯特", "MAN"},
        // International: Africa
        {u"开罗", "CAI"},
        {u"约翰内斯堡", "JNB"},
        {u"内罗毕", "NBO"},
        {u"开普敦", "CPT"},
        {u"毛里求斯", "MRU"},
        {u"拉各斯", "LOS"},
        {u"喀土穆", "KRT"},
        {u"亚的斯亚贝巴", "ADD"},
        {u"阿克拉", "ACC"},
        {u"达累斯萨拉姆", "DAR"},
        {u"塞舌尔", "SEZ"},
        {u"阿尔及尔", "ALG"},
        {u"的黎波里", "TIP"},
        {u"阿布贾", "ABV"},
        {u"卡萨布兰卡", "CAS"},
        {u"突尼斯", "TUN"},
        {u"罗安达", "LAD"},
        {u"德班", "DUR"},
        {u"卢萨卡", "LUN"},
        {u"哈拉雷", "HRE"},
        {u"马普托", "MPM"},
        {u"阿比让", "ABJ"},
    };
}

QString MakeDomesticList()
{
    QStringList names;
    const auto &table = CityCodeTable();
    for (std::size_t i = 0; i < kDomesticRows; ++i) {
        const QString name = QString::fromUtf16(table[i].name);
        // The list leaves out 福州 and names Chongqing by its districts 江北
        // and 万州; which routes are accepted depends on exactly this text.
        if (name == u"福州")
            continue;
        if (name == u"重庆") {
            names << QStringLiteral("江北") << QStringLiteral("万州");
            continue;
        }
        names << name;
    }
    return names.join(u';');
}

QString MakeInternationalList()
{
    QString list;
    const auto &table = CityCodeTable();
    for (std::size_t i = kDomesticRows; i < table.size(); ++i)
        list += QString::fromUtf16(table[i].name) + u'(' + QLatin1String(table[i].code) + u')';
    return list;
}

} // namespace

const std::vector<CityCodeRow> &CityCodeTable()
{
    static const std::vector<CityCodeRow> table = MakeTable();
    return table;
}

const QString &DomesticCityList()
{
    static const QString list = MakeDomesticList();
    return list;
}

const QString &InternationalCityList()
{
    static const QString list = MakeInternationalList();
    return list;
}

QString NormalizeCityName(const QString &text)
{
    // Only the ASCII space is trimmed: a full-width space typed by an IME
    // stays and makes the name unknown, which the start command reports.
    QString name = TrimSpaces(text).toString();
    name.remove(u'市');
    // 芒市 is the one city whose own name ends in 市.
    if (name == u"芒")
        return QStringLiteral("芒市");
    return name;
}

QString GetCityCode(const QString &name)
{
    for (const CityCodeRow &row : CityCodeTable()) {
        if (name == QStringView(row.name))
            return QString::fromLatin1(row.code);
    }
    return {};
}

// Substring search on purpose: a fragment of a name (and the empty name)
// counts as found, which callers rely on.
bool IsDomesticCity(const QString &name)
{
    return DomesticCityList().contains(name);
}

bool IsKnownCity(const QString &name)
{
    return DomesticCityList().contains(name) || InternationalCityList().contains(name);
}

bool IsDomesticRoute(const QString &from, const QString &to)
{
    return IsDomesticCity(from) && IsDomesticCity(to);
}

} // namespace quarn
