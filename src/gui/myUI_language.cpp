// The window's language: the saved choice, the translations (the window's
// own and Qt's), the help text in that language.

#include "myUI.h"

#include "CommandBar.h"
#include "deployment/DeploymentSettings.h"
#include "deployment/Digest.h"
#include "deployment/LanguageChoice.h"
#include "deployment/RegularFile.h"
#include "platform/TextEncoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStatusBar>

namespace {

// A help text is a page or two; a translation a few dozen KiB.
constexpr qint64 kMaxHelpTextSize = 4 * 1024 * 1024;
constexpr qint64 kMaxTranslationSize = 16 * 1024 * 1024;

} // namespace

void UI::Get_language_cfg()
{
    if (language_choice_is_english(saved_language_choice(_language_path)))
        Set_language_EN();
    else
        Set_language_ZH();
}

void UI::Set_language_EN()
{
    set_language(QStringLiteral("EN"), QStringLiteral("en"), QStringLiteral("EN"),
                 QStringLiteral("help.txt"));
}

void UI::Set_language_ZH()
{
    set_language(QStringLiteral("zh_CN"), QStringLiteral("zh_CN"), QStringLiteral("ZH"),
                 QStringLiteral("help_zh.txt"));
}

void UI::set_language(const QString &choice, const QString &translation, const QString &state,
                      const QString &helpFile)
{
    const QDir folder(_language_path);
    _language = state;
    // A deployment without its language folder still remembers the choice.
    QDir().mkpath(_language_path);
    const QString configPath = folder.filePath(QStringLiteral("config"));
    bool saved = false;
    QString saveError;
    const QFileInfo existing(configPath);
    if (existing.exists() && !existing.isFile()) {
        // Opening a FIFO to write would wait for a reader for ever.
        saveError = bilingual(QStringLiteral("it is not a regular file"), QStringLiteral("它不是普通文件"));
    } else {
        QFile config(configPath);
        saved = config.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && config.write(choice.toUtf8()) == choice.toUtf8().size() && config.flush();
        saveError = config.errorString();
    }

    QString damaged = load_translation(trans, _translation_data, folder.filePath(translation + QStringLiteral(".qm")));
    // Qt's own words (the Yes and No of a question, the file dialog) follow
    // the window's language; without the file they stay English.
    const QString qtDamaged = state == QLatin1String("EN")
        ? load_translation(_qt_trans, _qt_translation_data, QString())
        : load_translation(_qt_trans, _qt_translation_data, folder.filePath(qt_translation_file_name()));
    if (damaged.isEmpty())
        damaged = qtDamaged;

    help_window->tb_help->clear();
    const QString helpPath = folder.filePath(helpFile);
    const FileContent help = read_regular_file(helpPath, kMaxHelpTextSize);
    std::optional<QString> helpText;
    if (help.problem == FileContent::Problem::None)
        helpText = decode_default_text(help.bytes);
    if (helpText) {
        help_window->tb_help->setText(*helpText);
    } else {
        help_window->tb_help->setPlainText(
            bilingual(QStringLiteral("The help text %1 is missing or cannot be read."),
                      QStringLiteral("帮助文件 %1 不存在或无法读取。"))
                .arg(QDir::toNativeSeparators(helpPath)));
    }

    // Re-installing moves nothing: the two translators stay the only ones installed.
    QCoreApplication::removeTranslator(&_qt_trans);
    QCoreApplication::removeTranslator(&trans);
    QCoreApplication::installTranslator(&_qt_trans);
    QCoreApplication::installTranslator(&trans);
    retranslateUi(this);
    command_bar->retranslateUi(command_bar);

    if (!saved) {
        statusBar()->showMessage(bilingual(QStringLiteral("The language choice cannot be saved in %1: %2"),
                                           QStringLiteral("语言选择无法保存到 %1: %2"))
                                     .arg(QDir::toNativeSeparators(configPath), saveError));
    }
    if (!damaged.isEmpty())
        show_error(damaged);
}

QString UI::load_translation(QTranslator &translator, QByteArray &data, const QString &path)
{
    // Qt reads a translation file without checking it: one changed byte can
    // crash the program. Only a file whose digest the deployment recorded is
    // loaded, from the very bytes that were checked.
    translator.load(nullptr, 0);
    data.clear();
    if (path.isEmpty())
        return {};
    const FileContent content = read_regular_file(path, kMaxTranslationSize);
    const QString file = QDir::toNativeSeparators(path);
    switch (content.problem) {
    case FileContent::Problem::Missing:
        return {};
    case FileContent::Problem::None:
        break;
    default:
        return bilingual(QStringLiteral("The translation file %1 cannot be read; the window stays untranslated."),
                         QStringLiteral("翻译文件 %1 无法读取; 窗口不作翻译。"))
            .arg(file);
    }
    if (!digest_accepted(md5_hex(content.bytes), _settings.translation_md5)) {
        return bilingual(QStringLiteral("The translation file %1 is damaged: its digest is not recorded in %2 "
                                        "(seal the deployment after changing it). The window stays untranslated."),
                         QStringLiteral("翻译文件 %1 已损坏: 其摘要未记录在 %2 中 (修改后请重新封存部署)。窗口不作翻译。"))
            .arg(file, deployment_settings_file_name());
    }
    data = content.bytes;
    translator.load(reinterpret_cast<const uchar *>(data.constData()), data.size(), _language_path);
    return {};
}
