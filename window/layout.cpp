// SPDX-License-Identifier: GPL-3.0-or-later
// The window's controls, their places, sizes and looks: how each is made, and the shell's own (the frame,
// the splash page, the status line, the menus). Everything is laid out once at a fixed size in pixels;
// nothing moves or resizes at run time.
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

#include "about_page.h"
#include "designed_face.h"
#include "fw_page.h"
#include "layout.h"
#include "message_box.h"
#include "settings_page.h"
#include "unit1.h"

// The pictures live in this static library: their registration must be called for explicitly.
static void register_pictures() {
    Q_INIT_RESOURCE(pictures);
}

namespace layout {

constexpr int kClientWidth = 271;
constexpr int kClientHeight = 210;

namespace {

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

}  // namespace

Looks looks() {
    Looks looks;
    looks.font = base_font();
    looks.bold = bold(looks.font);
    const QPalette system = QApplication::palette();
    looks.button_face = system.color(QPalette::Button);
    looks.window_background = system.color(QPalette::Base);
    looks.window_text = system.color(QPalette::Text);
    looks.label_text = system.color(QPalette::WindowText);
    return looks;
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

QFrame* make_page(QWidget* client, const char* name) {
    return make_panel(client, name, -1, -1, 274, 185, kPageColour);
}

// Bold and in the window-background colour unless told otherwise.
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

void set_text(QLabel* label, const QString& text, std::optional<int> ends_at) {
    label->setText(text);
    // The size the layout gave the label's font, kept the first time.
    QVariant designed = label->property("designedPixelSize");
    if (!designed.isValid()) {
        designed = label->font().pixelSize();
        label->setProperty("designedPixelSize", designed);
    }
    QFont font = label->font();
    if (designed.toInt() > 0 && font.pixelSize() != designed.toInt()) {
        font.setPixelSize(designed.toInt());
        label->setFont(font);
    }
    label->adjustSize();
    QWidget* parent = label->parentWidget();
    if (parent == nullptr || font.pixelSize() <= 0) {
        return;
    }
    const int room = ends_at.value_or(parent->contentsRect().right() + 1) - label->x();
    constexpr int kSmallestPixels = 8;
    while (label->width() > room && font.pixelSize() > kSmallestPixels) {
        font.setPixelSize(font.pixelSize() - 1);
        label->setFont(font);
        label->adjustSize();
    }
}

}  // namespace layout

void TForm1::build_controls() {
    register_pictures();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(kAppTitle));
    setWindowIcon(QIcon(QStringLiteral(":/pictures/app_icon.png")));
    // A fixed single border: no maximise box, no resizing.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    const layout::Looks looks = layout::looks();
    setFont(looks.font);
    // Menus and message boxes are windows of their own: they take the program's font, not the window's.
    QApplication::setFont(looks.font);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(layout::kClientWidth, layout::kClientHeight);
    client->setAutoFillBackground(true);
    QPalette client_palette = client->palette();
    client_palette.setColor(QPalette::Window, looks.button_face);
    client->setPalette(client_palette);
    setCentralWidget(client);

    // Pages: four panels at one place; each page makes its own.
    pan_splash = layout::make_page(client, "pan_splash");
    splash_logo =
        layout::make_picture(pan_splash, "splash_logo", -1, -1, 284, 185, QStringLiteral(":/pictures/splash.png"));
    page::Shell& shell = *this;
    m_settings = std::make_unique<page::Settings>(shell, client, looks);
    m_firmware = std::make_unique<page::Firmware>(shell, client, looks);
    m_about = std::make_unique<page::About>(shell, client, looks);

    // Status strip, below the pages, always visible.
    pan_status = layout::make_panel(client, "pan_status", 0, 184, 274, 26, looks.button_face);
    status_lbl = layout::make_label(pan_status, "status_lbl", 5, 7, TForm1::tr("Кабель подключен. Ожидаю устройство."),
                                    looks.font, looks.label_text);
    ProgressBar = layout::make<QProgressBar>(pan_status, "ProgressBar", 5, 5, 239, 16);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    // Its text, when it has one, inside the bar: the Windows style would otherwise draw it beside a
    // shortened bar, over the status line it covers.
    ProgressBar->setAlignment(Qt::AlignCenter);
    ProgressBar->setVisible(false);
    led_green =
        layout::make_picture(pan_status, "led_green", 249, 5, 16, 16, QStringLiteral(":/pictures/led_green.png"));
    led_red = layout::make_picture(pan_status, "led_red", 249, 5, 16, 16, QStringLiteral(":/pictures/led_red.png"));
    led_yellow =
        layout::make_picture(pan_status, "led_yellow", 249, 5, 16, 16, QStringLiteral(":/pictures/led_yellow.png"));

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
