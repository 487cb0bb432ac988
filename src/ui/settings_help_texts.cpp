/*
 * Supplies the Turkish explanations shown beside the controls of the settings dialog. Each
 * function takes nothing, keeps no state and builds its text anew at every call; the tab builders
 * pass the result to add_with_help() or set it as a tooltip. Longer texts are lists of lines put
 * together by one small helper. The wording quotes captions, limits and behaviour that are defined
 * elsewhere, so a change there usually needs a change here, and the compiler won't point it out.
 */
#include "ui/settings_help_texts.h"

#include <QStringList>

namespace settings_help {

namespace {
// The newline goes between parts, not after the last. An empty QString() makes a blank line: "a",
// empty, "b" gives "a", an empty line, then "b".
QString lines(const QStringList& parts) { return parts.join(QLatin1Char('\n')); }
}  // namespace

// Only a comma between entries starts a new line. Neighbouring literals inside one QStringLiteral
// join into one line, so each piece needs its own closing space.
QString watched_folder() {
    return lines({
        QStringLiteral("Bu klasör, uygulamanın 'Gözü' gibidir."),
        QStringLiteral("Buraya kopyalanan veya yeni oluşturulan her PDF dosyası, program tarafından anında tespit "
                       "edilir ve yazdırma listesine eklenir."),
        QStringLiteral("Örneğin: Programınızdan çıktı alırken, dosyanın kaydedileceği yer olarak bu klasörü "
                       "seçerseniz, barkod yazıcınızdan otomatik çıktı alabilirsiniz."),
    });
}

// Quotes the captions "Aktif Tasarım" and "Tasarımları Yönet..." from build_profiles_group();
// rename them in both places.
QString design_profiles() {
    return lines({
        QStringLiteral("Dizayn Profilleri (Tasarım Dosyaları), etiket üzerine basılacak bilgilerin (barkod, metin, "
                       "tarih vb.) konumunu ve görünümünü belirleyen dosyalardır."),
        QString(),
        QStringLiteral("Her tasarım profili bir .json uzantılı dosyadır ve etiketin üzerine barkod, metin veya tarih "
                       "gibi öğelerin tam olarak nereye, ne boyutta ve hangi şekilde basılacağını tanımlar."),
        QString(),
        QStringLiteral("Örnek:"),
        QStringLiteral("• VARSAYILAN.json → Standart etiket düzeni"),
        QStringLiteral("• KUCUK_ETIKET.json → Küçük boyutlu etiketler için özel tasarım"),
        QString(),
        QStringLiteral("'Aktif Tasarım' açılır menüsünden hangi tasarımın kullanılacağını seçebilir, 'Tasarımları "
                       "Yönet...' butonuyla yeni tasarımlar ekleyebilir veya mevcut tasarımları düzenleyebilirsiniz."),
    });
}

// This text and http_server() describe the same exclusion from its two sides, so they have to
// change together.
QString standalone_mode() {
    return lines({
        QStringLiteral("Bu özellik AÇIK olduğunda, izlenen klasöre düşen PDF'lerin ismi, içerisinde yazan 'Ad Soyad' "
                       "bilgisiyle otomatik olarak değiştirilir."),
        QString(),
        QStringLiteral("⚠️ ÖNEMLİ: Veri çakışmasını önlemek için bu mod etkinken 'HTTP Sunucu' özelliği otomatik "
                       "olarak devre dışı bırakılır."),
    });
}

// A single paragraph, so it needs no lines().
QString end_locking_programs() {
    return QStringLiteral("AHBS veya barkod yazılımı PDF'yi ürettikten sonra kilidi açık unutursa/takılı kalırsa, "
                          "uygulamamız dosyayı alabilmek için tıkanmaya sebep olan programı kısa süreliğine "
                          "sonlandırır (Yalnızca o dosyaya kilitlenen işlemi sonlandırır).");
}

QString source_folder() {
    return lines({
        QStringLiteral("Dış yazılım (AHBS vb.) PDF'leri buraya atar."),
        QStringLiteral("Uygulamamız bu klasörü izler, dosyayı isimlendirir ve asıl 'İzlenen Klasör'e kopyalar."),
    });
}

// One sentence broken by hand after the comma, which keeps the help box narrow.
QString auto_print() {
    return lines({
        QStringLiteral("Bu özellik AÇIK olduğunda, izlenen klasöre düşen her yeni dosya,"),
        QStringLiteral("hiçbir tuşa basmanıza gerek kalmadan, doğrudan varsayılan yazıcıya gönderilir."),
    });
}

// Shown beside the minutes field. It promises that the time runs from printing and that unprinted
// files stay, which sets this rule apart from next_day_cleanup().
QString delete_minutes() {
    return lines({
        QStringLiteral("Yazdırılan dosyaların, yazdırıldıktan belirli bir süre sonra otomatik silinmesini sağlar."),
        QStringLiteral("Süre, dosyanın yazdırıldığı andan itibaren sayılır."),
        QString(),
        QStringLiteral("Henüz yazdırılmamış bir dosya bu seçenekle asla silinmez."),
    });
}

// Says outright that waiting files go as well as printed ones; that is the difference from the
// timed rule a user must know before switching it on.
QString next_day_cleanup() {
    return lines({
        QStringLiteral("Gün içinde sisteme düşen tüm dosyalar (yazdırılmış veya bekleyen), gece yarısından sonra "
                       "veya ertesi gün program ilk açıldığında otomatik olarak temizlenir."),
        QStringLiteral("Bu sayede listeniz her sabah tertemiz başlar."),
    });
}

QString http_server() {
    return lines({
        QStringLiteral("Bu seçenek ağ üzerinden bu programa başka bilgisayarlardan PDF dosyası gönderilebilmesi için "
                       "kullanılır."),
        QString(),
        QStringLiteral("⚠️ ÖNEMLİ: Sunucu aktif edildiğinde, klasör izleme karmaşasını önlemek adına 'Tek Başına "
                       "Çalışma' modu otomatik olarak kapatılır."),
        QString(),
        QStringLiteral("Gerekmiyorsa bu özelliği KAPALI tutun."),
    });
}

// Used as the tooltip of the HTTPS box. "Aşağıdaki" points to the fingerprint label further down
// in the same group, so moving that label above the box would make the sentence wrong.
QString https() {
    return lines({
        QStringLiteral("Açıkken sunucu aynı portta yalnızca HTTPS konuşur: şifre ve dosyalar ağda şifreli gider."),
        QStringLiteral("Sertifika ilk kullanımda bu bilgisayar için oluşturulur ve veri klasöründe saklanır."),
        QString(),
        QStringLiteral("Gönderen programlara aşağıdaki SHA-256 parmak izini (ya da sertifika dosyasını) tanıtın."),
        QStringLiteral("Düz HTTP ile gönderen programlar bu açıkken dosya gönderemez."),
    });
}

// Announces the administrator prompt beforehand, so that it doesn't surprise the user after the
// click.
QString firewall_button() {
    return lines({
        QStringLiteral("Ağ üzerinden dosya gönderimi yapılacaksa,"),
        QStringLiteral("Windows Güvenlik Duvarı bu iletişimi engelleyebilir."),
        QString(),
        QStringLiteral("Bu butona basarak, bu programın gelen dosyalara izin vermesini sağlarsınız."),
        QStringLiteral("İşlem sırasında Yönetici İzni istenecektir. Eğer güvenlik duvarı olarak başka bir yazılım "
                       "kullanılıyorsa o yazılımdan izin vermeniz gerekebilir."),
    });
}

// Names the virtual printer and its output folder literally; both must match what the printing
// code uses.
QString printer() {
    return lines({
        QStringLiteral("Barkod etiketlerinin çıktısını alacağınız yazıcıyı buradan seçin."),
        QStringLiteral("USB, Ağ veya Paylaşılan bir yazıcı olabilir."),
        QString(),
        QStringLiteral("Eğer **Sanal PDF Yazıcı (Test)** seçerseniz, oluşturulan etiketler"),
        QStringLiteral("'Belgelerim/printed_labels' klasörüne PDF olarak kaydedilir."),
    });
}

// One bullet for each of five languages. An entry added to technology_captions() needs a bullet
// here as well.
QString printer_language() {
    return lines({
        QStringLiteral("Yazıcınızın desteklediği makine dilini seçin."),
        QString(),
        QStringLiteral("• **Windows Grafik Modu**: Tüm yazıcılarla uyumlu. Yazıcıya görsel olarak baskı gönderir."),
        QStringLiteral("• **ZPL**: Zebra, Intermec, Honeywell ve uyumlu yazıcılar için."),
        QStringLiteral("• **TSPL**: TSC, Gprinter, Rollo, Honeywell ve uyumlu yazıcılar için."),
        QStringLiteral("• **PPLB (EPL2)**: Argox OS-214TT/TTO, Eltron, Eski Zebra yazıcılar için."),
        QStringLiteral("• **EZPL**: Godex yazıcılar için (Native mod)."),
        QString(),
        QStringLiteral("Yanlış dil seçimi yazıcıdan anlamsız karakterler çıkmasına neden olabilir."),
    });
}

// The dpmm figures are rounded from DPI / 25.4: 203 gives 7.99 and 300 gives 11.8. The warning
// follows from the same sum: 203 dots measure 25.4 mm at 203 DPI but only about 17.2 mm at 300
// DPI.
QString resolution() {
    return lines({
        QStringLiteral("Yazıcınızın baskı çözünürlüğüdür."),
        QStringLiteral("• Standart Barkod Yazıcılar: 203 DPI (8 dpmm)"),
        QStringLiteral("• Yüksek Kalite Yazıcılar: 300 DPI (12 dpmm)"),
        QString(),
        QStringLiteral("Yanlış DPI seçimi, barkodun çok küçük veya çok büyük (kağıda sığmayan) basılmasına neden olur."),
    });
}

// One setting with two meanings, a black/white threshold in graphic mode and print heat in the
// native modes. The sample values lie within the 0 to 255 of the spin box.
QString darkness() {
    return lines({
        QStringLiteral("Bu ayar hem 'Grafik Modu' hem de 'Native' (ZPL, TSPL, PPLB) modlar için geçerlidir."),
        QString(),
        QStringLiteral("• **Grafik Modunda**: 1-bit çevrimindeki eşik değerini belirler. Yüksek değerler (örn. 200+) "
                       "daha siyah ve kalın, düşük değerler (örn. 100-) daha ince sonuç verir."),
        QString(),
        QStringLiteral("• **Native Modlarda**: Yazıcının donanımsal ısı (yoğunluk) ayarını kontrol eder. Eğer "
                       "barkodlar dağılıyorsa bu değeri düşürün (örn. 120-150), çok silik çıkıyorsa artırın (örn. "
                       "200+)."),
    });
}

// The speeds named here must stay within the spin box's range of 1 to 12, so "6+" means 6 to 12.
QString speed() {
    return lines({
        QStringLiteral("Yazıcının etiket kağıdını saniyede kaç inç (IPS) hızla kaydıracağını belirler."),
        QString(),
        QStringLiteral("• **Düşük Hız (1-2 IPS)**: En yüksek baskı kalitesini ve keskinliği sağlar. Küçük barkodlar "
                       "için önerilir."),
        QStringLiteral("• **Orta Hız (3-4 IPS)**: Standart ofis ve depo kullanımı için uygundur."),
        QStringLiteral("• **Yüksek Hız (6+ IPS)**: Çok sayıda etiketi hızlıca basmak içindir; baskı kalitesi bir "
                       "miktar düşebilir."),
    });
}

// Explains the choices in words only; the stored values come from orientation_values().
QString orientation() {
    return lines({
        QStringLiteral("PDF dosyasının kâğıda nasıl yerleştirileceğini belirler."),
        QStringLiteral("• Otomatik: En iyi sığacak şekilde döndürür."),
        QStringLiteral("• Dikey/Yatay: Zorla döndürür."),
        QString(),
        QStringLiteral("Etiketiniz ters/yan basılıyorsa bunu değiştirin."),
    });
}

// Stresses that only the screen preview changes, since the switch stands among real printer
// settings.
QString preview_fit() {
    return lines({
        QStringLiteral("Bunu işaretlerseniz, ana ekrandaki etiket önizlemesi pencere boyutuna göre büyüyüp küçülür."),
        QStringLiteral("Yazdırma kalitesini ETKİLEMEZ, sadece ekranda rahat görmenizi sağlar."),
    });
}

// The two lists in brackets pair up by position: Ğ to G, ş to s, İ to I, ç to c, ö to o, ü to u.
// Keep them equally long and in the same order.
QString turkish_characters() {
    return lines({
        QStringLiteral("Eğer yazıcıdan çıkan etiketlerde Türkçe karakterler (Ğ, ş, İ, ç, ö, ü) bozuk çıkıyorsa bu "
                       "seçeneği İŞARETLEYİN."),
        QString(),
        QStringLiteral("Bu özellik, bu karakterleri otomatik olarak en yakın İngilizce karşılıklarına (G, s, I, c, o, "
                       "u) dönüştürerek yazdırılmasını sağlar. Karakter sorunu yaşamıyorsanız kapalı kalabilir."),
    });
}

}  // namespace settings_help
