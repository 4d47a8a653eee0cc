// SPDX-License-Identifier: GPL-3.0-or-later
// The window's controls, their places, sizes and looks. Everything is laid out once at a fixed size in
// pixels; nothing moves or resizes at run time.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "designed_face.h"
#include "kiwel_version.h"
#include "message_box.h"
#include "settings_table.h"
#include "unit1.h"

// The pictures live in this static library: their registration must be called for explicitly.
static void register_pictures() {
    Q_INIT_RESOURCE(pictures);
}

namespace {

constexpr int kClientWidth = 271;
constexpr int kClientHeight = 210;
const QColor kPageColour(220, 0, 0);

// The designed font: 8 pt (11 pixels) sans serif. Where the designed face is missing, the nearest
// faces the system has stand in.
QFont base_font() {
    designed_face::load_carried();
    QFont::insertSubstitutions(designed_face::name(), designed_face::substitutes());
    QFont font(designed_face::name());
    font.setPixelSize(11);
    font.setWeight(QFont::Normal);
    return font;
}

QFont bold(QFont font) {
    font.setBold(true);
    return font;
}

template <typename W>
W* make(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(left, top, width, height);
    return w;
}

QFrame* make_panel(QWidget* parent, const char* name, int left, int top, int width, int height, const QColor& colour) {
    auto* frame = make<QFrame>(parent, name, left, top, width, height);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(1);
    frame->setAutoFillBackground(true);
    QPalette pal = frame->palette();
    pal.setColor(QPalette::Window, colour);
    frame->setPalette(pal);
    return frame;
}

// A label that takes the size of its text, bold and in the window-background colour unless told
// otherwise.
QLabel* make_label(QWidget* parent, const char* name, int left, int top, const QString& text, const QFont& font,
                   const QColor& colour) {
    auto* label = make<QLabel>(parent, name, left, top, 0, 0);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    label->setText(text);
    label->adjustSize();
    return label;
}

QLabel* make_picture(QWidget* parent, const char* name, int left, int top, int width, int height,
                     const QString& resource) {
    auto* picture = make<QLabel>(parent, name, left, top, width, height);
    picture->setPixmap(QPixmap(resource));
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    picture->setScaledContents(false);
    return picture;
}

QComboBox* make_list(QWidget* parent, const char* name, int left, int top, int width, const QStringList& entries,
                     const QFont& font) {
    auto* combo = make<QComboBox>(parent, name, left, top, width, 21);
    combo->setFont(font);
    combo->setEditable(false);
    combo->addItems(entries);
    combo->setMaxVisibleItems(8);
    combo->setCurrentIndex(-1);
    // A click or Tab gives it the focus; the wheel does not.
    combo->setFocusPolicy(Qt::StrongFocus);
    // A list below the box, of at most eight rows, whatever the desktop's style would do: some styles
    // open a list over the box as tall as the screen.
    combo->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    return combo;
}

// A setting's list entries, in the run's language.
QStringList entries(const settings_table::Setting& setting) {
    QStringList texts;
    for (std::size_t i = 0; i < setting.entries.size(); ++i) {
        texts << QString::fromStdString(setting.text(i));
    }
    return texts;
}

}  // namespace

void TForm1::build_controls() {
    register_pictures();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(kAppTitle));
    setWindowIcon(QIcon(QStringLiteral(":/pictures/app_icon.png")));
    // A fixed single border: no maximise box, no resizing.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    const QFont font = base_font();
    const QFont bold_font = bold(font);
    setFont(font);
    // Menus and message boxes are windows of their own: they take the program's font, not the window's.
    QApplication::setFont(font);
    const QPalette system = QApplication::palette();
    const QColor button_face = system.color(QPalette::Button);
    const QColor window_background = system.color(QPalette::Base);
    const QColor window_text = system.color(QPalette::Text);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(kClientWidth, kClientHeight);
    client->setAutoFillBackground(true);
    QPalette client_palette = client->palette();
    client_palette.setColor(QPalette::Window, button_face);
    client->setPalette(client_palette);
    setCentralWidget(client);

    // Pages: four panels at one place, their edges just outside the client area.
    pan_splash = make_panel(client, "pan_splash", -1, -1, 274, 185, kPageColour);
    pan_settings = make_panel(client, "pan_settings", -1, -1, 274, 185, kPageColour);
    pan_fw_update = make_panel(client, "pan_fw_update", -1, -1, 274, 185, kPageColour);
    pan_about = make_panel(client, "pan_about", -1, -1, 274, 185, kPageColour);

    splash_logo = make_picture(pan_splash, "splash_logo", -1, -1, 284, 185, QStringLiteral(":/pictures/splash.png"));

    // Settings page.
    cutoff_caption =
        make_label(pan_settings, "cutoff_caption", 16, 28, TForm1::tr("Отсечка"), bold_font, window_background);
    combo_cutoff = make_list(pan_settings, "combo_cutoff", 88, 24, 105, entries(settings_table::cutoff()), bold_font);
    combo_user_cutoff =
        make_list(pan_settings, "combo_user_cutoff", 200, 24, 57, entries(settings_table::voltage()), bold_font);
    brake_caption =
        make_label(pan_settings, "brake_caption", 16, 68, TForm1::tr("Тормоз"), bold_font, window_background);
    combo_brake = make_list(pan_settings, "combo_brake", 88, 64, 169, entries(settings_table::brake()), bold_font);
    timing_caption =
        make_label(pan_settings, "timing_caption", 16, 108, TForm1::tr("Тайминг"), bold_font, window_background);
    combo_timing = make_list(pan_settings, "combo_timing", 88, 104, 169, entries(settings_table::timing()), bold_font);
    direction_caption =
        make_label(pan_settings, "direction_caption", 16, 148, TForm1::tr("Вращение"), bold_font, window_background);
    combo_direction =
        make_list(pan_settings, "combo_direction", 88, 144, 169, entries(settings_table::direction()), bold_font);
    QFont note_font = font;
    note_font.setPixelSize(9);
    int row = 0;
    for (QLabel** note : {&note_cutoff, &note_brake, &note_timing, &note_direction}) {
        static const char* const kNames[] = {"note_cutoff", "note_brake", "note_timing", "note_direction"};
        *note = make_label(pan_settings, kNames[row], 88, 46 + 40 * row, QString(), note_font, window_background);
        (*note)->hide();
        ++row;
    }
    QWidget::setTabOrder(combo_cutoff, combo_brake);
    QWidget::setTabOrder(combo_brake, combo_timing);
    QWidget::setTabOrder(combo_timing, combo_direction);
    QWidget::setTabOrder(combo_direction, combo_user_cutoff);
    for (QComboBox* combo : {combo_cutoff, combo_user_cutoff, combo_brake, combo_timing, combo_direction}) {
        combo->installEventFilter(this);
    }

    // Firmware page.
    fw_capt_device =
        make_label(pan_fw_update, "fw_capt_device", 8, 16, TForm1::tr("Устройство:"), bold_font, window_background);
    fw_device_descript =
        make_label(pan_fw_update, "fw_device_descript", 163, 16, QStringLiteral("-"), bold_font, window_background);
    fw_capt_cur =
        make_label(pan_fw_update, "fw_capt_cur", 8, 40, TForm1::tr("Текущая прошивка:"), bold_font, window_background);
    fw_lbl_cur_ver =
        make_label(pan_fw_update, "fw_lbl_cur_ver", 163, 40, QStringLiteral(" "), bold_font, window_background);
    fw_capt_av_ver = make_label(pan_fw_update, "fw_capt_av_ver", 8, 64, TForm1::tr("Доступные версии:"), bold_font,
                                window_background);
    fw_lst_av_vers = make<QListWidget>(pan_fw_update, "fw_lst_av_vers", 160, 64, 97, 57);
    fw_lst_av_vers->setFont(bold_font);
    fw_lst_av_vers->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    fw_lst_av_vers->setLineWidth(1);
    fw_lst_av_vers->setUniformItemSizes(true);
    fw_lst_av_vers->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette list_palette = fw_lst_av_vers->palette();
    list_palette.setColor(QPalette::Base, window_background);
    list_palette.setColor(QPalette::Text, window_text);
    fw_lst_av_vers->setPalette(list_palette);
    fw_but_upd = make<QPushButton>(pan_fw_update, "fw_but_upd", 168, 144, 83, 25);
    fw_but_upd->setText(TForm1::tr("Обновить"));
    QWidget::setTabOrder(fw_but_upd, fw_lst_av_vers);

    // About page: every item centred on the middle of the page.
    about_logo = make_picture(pan_about, "about_logo", 37, 16, 200, 50, QStringLiteral(":/pictures/about_logo.png"));
    // Four lines close together between the logo and the button: the version, the home page, the
    // maker's line and the licence (two lines).
    about_lbl1 = make_label(pan_about, "about_lbl1", 73, 68, QStringLiteral("Kiwel Prog Tool v " KIWEL_VERSION),
                            bold_font, window_background);
    QFont link_font = bold_font;
    link_font.setUnderline(true);
    about_site =
        make_label(pan_about, "about_site", 80, 82, QStringLiteral(KIWEL_HOMEPAGE), link_font, QColor(Qt::white));
    about_site->setCursor(Qt::PointingHandCursor);
    about_site->installEventFilter(this);
    about_lbl2 = make_label(pan_about, "about_lbl2", 40, 96, TForm1::tr("© 2026 Tervan"), bold_font, window_background);
    about_license = make_label(pan_about, "about_license", 40, 111,
                               TForm1::tr("Свободная программа под лицензией\nGNU GPL версии 3 или более поздней"),
                               font, window_background);
    about_license->setAlignment(Qt::AlignHCenter);
    about_license->adjustSize();
    for (QLabel* label : {about_lbl1, about_site, about_lbl2, about_license}) {
        label->move(137 - label->width() / 2, label->y());
    }
    bt_ok_about = make<QPushButton>(pan_about, "bt_ok_about", 104, 144, 75, 25);
    bt_ok_about->setText(QStringLiteral("Ok"));

    // Status strip, below the pages, always visible.
    pan_status = make_panel(client, "pan_status", 0, 184, 274, 26, button_face);
    status_lbl = make_label(pan_status, "status_lbl", 5, 7, TForm1::tr("Кабель подключен. Ожидаю устройство."), font,
                            system.color(QPalette::WindowText));
    ProgressBar = make<QProgressBar>(pan_status, "ProgressBar", 5, 5, 239, 16);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    // Its text, when it has one, inside the bar: the Windows style would otherwise draw it beside a
    // shortened bar, over the status line it covers.
    ProgressBar->setAlignment(Qt::AlignCenter);
    ProgressBar->setVisible(false);
    led_green = make_picture(pan_status, "led_green", 249, 5, 16, 16, QStringLiteral(":/pictures/led_green.png"));
    led_red = make_picture(pan_status, "led_red", 249, 5, 16, 16, QStringLiteral(":/pictures/led_red.png"));
    led_yellow = make_picture(pan_status, "led_yellow", 249, 5, 16, 16, QStringLiteral(":/pictures/led_yellow.png"));

    // Menu. Every menu and entry has an underlined letter: Alt and that letter opens a menu, the letter
    // alone picks an entry of an open one. No entry has a keyboard shortcut of its own.
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    auto add_menu = [bar](const char* name, const QString& title) {
        QMenu* menu = bar->addMenu(title);
        menu->setObjectName(QString::fromLatin1(name));
        // An entry that says why it cannot be used says it in its tooltip.
        menu->setToolTipsVisible(true);
        return menu;
    };
    auto add_entry = [this](QMenu* menu, const char* name, const QString& caption) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        action->setParent(this);
        return action;
    };
    N1 = add_menu("N1", TForm1::tr("&Файл"));
    mn_save = add_entry(N1, "mn_save", TForm1::tr("&Сохранить"));
    mn_load = add_entry(N1, "mn_load", TForm1::tr("&Загрузить"));
    mn_profile_save = add_entry(N1, "mn_profile_save", TForm1::tr("Сохранить &настройки в файл…"));
    mn_profile_load = add_entry(N1, "mn_profile_load", TForm1::tr("Загрузить настройки из &файла…"));
    mn_folder = add_entry(N1, "mn_folder", TForm1::tr("&Рабочая папка…"));
    N4 = N1->addSeparator();
    N4->setObjectName(QStringLiteral("N4"));
    mn_exit = add_entry(N1, "mn_exit", TForm1::tr("&Выход"));
    N8 = add_menu("N8", TForm1::tr("&Режим"));
    mn_settings = add_entry(N8, "mn_settings", TForm1::tr("&Настройка"));
    mn_fw_load = add_entry(N8, "mn_fw_load", TForm1::tr("&Прошивка"));
    mn_melodies = add_entry(N8, "mn_melodies", TForm1::tr("Загрузка &мелодий"));
    mn_melodies->setToolTip(
        TForm1::tr("Загрузка мелодий не поддерживается: эти устройства не принимают мелодии через этот кабель."));
    N6 = add_menu("N6", TForm1::tr("&Помощь"));
    mn_usb_search = add_entry(N6, "mn_usb_search", TForm1::tr("&Поиск USB-кабеля"));
    mn_save_log = add_entry(N6, "mn_save_log", TForm1::tr("Сохранить &журнал…"));
    mn_about = add_entry(N6, "mn_about", TForm1::tr("&О программе"));

    TimerMy = new QTimer(this);
    TimerMy->setObjectName(QStringLiteral("TimerMy"));
    TimerMy->setInterval(kTickMs);

    // No control has the keyboard focus until the user gives it one: keys must not reach a setting the
    // user never chose.
    setFocus(Qt::OtherFocusReason);

    // The window's frame is fixed: its size is that of the menu bar and the client area.
    adjustSize();
    setFixedSize(sizeHint());
    move(344, 125);
}
