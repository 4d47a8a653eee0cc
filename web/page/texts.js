// SPDX-License-Identifier: GPL-3.0-or-later
// The page's own words, in Russian and English. The engine's words (setting entries, package reasons,
// file messages) come from the engine in the same language; the page adds only its own.
'use strict';

const TEXTS = {
    ru: {
        app_name: 'Kiwel Prog Tool',
        choose_cable: 'Выбрать кабель',
        tab_settings: 'Настройка',
        tab_firmware: 'Прошивка',
        tab_about: 'О программе',
        lang_switch: 'Язык',

        status_loading: 'Загрузка…',
        status_no_cable: 'USB-cable не подключен',
        status_cable: 'USB-cable подключен',
        status_connected: 'Подключен: %1',
        status_updated: 'Прошивка обновлена до версии %1.%2',

        splash_no_port: 'Выберите USB-кабель: нажмите «Выбрать кабель» и укажите его порт в окне браузера.',
        splash_port_gone: 'Кабель не подключен. Вставьте его снова: страница найдёт его сама.',
        splash_waiting: 'Кабель подключен. Ожидаю устройство.',
        splash_waiting_hint: 'Подключите регулятор к кабелю и включите его питание.',
        cable_silent: 'Порт открыт, но кабель не отвечает: нет даже эха. Это порт USB-кабеля?',
        try_again: 'Попробовать снова',
        port_busy_retry: 'Затем нажмите «Попробовать снова»; страница попробует и сама, когда вы вернётесь на эту ' +
            'вкладку.',
        engine_failed: 'Программа не запустилась в браузере. Обновите страницу.',

        cutoff: 'Отсечка',
        brake: 'Тормоз',
        timing: 'Тайминг',
        direction: 'Вращение',
        voltage: 'Отсечка в вольтах',
        volts: 'В',
        quoted: '«%1»',
        unread: 'Не удалось прочитать с устройства: %1. Такой список пуст, пока значение не прочитано; ' +
            'выберите значение в списке или подключите устройство заново.',
        profile_save: 'Сохранить в файл',
        profile_load: 'Загрузить из файла',
        settings_hint: 'Каждое изменение сразу записывается в устройство; список показывает то, что устройство ' +
            'сохранило.',

        fw_device: 'Устройство:',
        fw_current: 'Текущая прошивка:',
        fw_available: 'Доступные версии:',
        fw_update: 'Обновить',
        fw_add: 'Добавить файлы *.upd…',
        fw_drop: 'или перетащите файлы обновления на страницу',
        fw_clear: 'Убрать файлы',
        fw_none: 'Нет подходящих файлов обновления. Добавьте файлы *.upd для этого устройства.',
        fw_others: 'Не подходят этому устройству:',
        fw_progress: 'Записано %1 из %2',
        fw_drop_here: 'Отпустите, чтобы добавить файлы обновления',

        about_version: 'Kiwel Prog Tool v %1',
        about_maker: '© 2026 Tervan',
        about_license: 'Свободная программа под лицензией GNU GPL версии 3 или более поздней (GPL-3.0-or-later)',
        about_web: 'Веб-версия: работает в браузере через Web Serial, без установки.',

        no_serial_title: 'Этот браузер не может работать с USB-кабелем',
        no_serial_text: 'Странице нужен доступ к последовательным портам (Web Serial). Он есть в Chrome, Edge, ' +
            'Opera и других браузерах на основе Chromium для компьютера. Firefox и Safari его не дают, как и ' +
            'браузеры на телефонах и планшетах.',
        no_serial_insecure: 'Кроме того, страница открыта не по защищённому адресу: браузер даёт доступ к портам ' +
            'только странице, открытой по https:// или с этого же компьютера (localhost).',

        ok: 'OK',
        yes: 'Да',
        no: 'Нет',

        // The update's failures: the window's words, with the page's tab in place of its menu.
        // A block named in a failure, in the form its sentence takes: to (or for) the block («ответ на блок»,
        // «принять блок»), at the block («на блоке»), after it («после блока»).

        // A package refused before anything was sent.
        choose_version: 'Выберите версию в списке «Доступные версии:»',
        title_no_version: 'Версия не выбрана',

        // Files of settings.
        title_not_saved: 'Настройки не сохранены',
        title_saved: 'Настройки сохранены',
        title_loaded: 'Настройки из файла',
        title_not_settings: 'Это не файл настроек',
        title_not_read: 'Файл настроек не прочитан',
        not_saved_gone: 'Настройки не сохранены: устройство отключилось.',
        not_saved_unread: 'Настройки не сохранены: не все настройки удалось прочитать с устройства. %1',
        saved: 'Настройки устройства «%1» (прошивка %2) сохранены в файл «%3».',
        not_read: 'Не удалось прочитать файл «%1».',
        taken_one: '%1 = %2',
        refused_one: '%1: записано %2, устройство оставило %3',
        no_answer_one: '%1: устройство не ответило',
        taken_none: 'Устройство не приняло ни одной настройки из файла.',
        taken: 'Устройство приняло: %1.',
        not_taken: 'Не принято: %1.',
    },
    en: {
        app_name: 'Kiwel Prog Tool',
        choose_cable: 'Choose cable',
        tab_settings: 'Settings',
        tab_firmware: 'Firmware',
        tab_about: 'About',
        lang_switch: 'Language',

        status_loading: 'Loading…',
        status_no_cable: 'USB cable not connected',
        status_cable: 'USB cable connected',
        status_connected: 'Connected: %1',
        status_updated: 'Firmware updated to version %1.%2',

        splash_no_port: 'Choose the USB cable: press “Choose cable” and pick its port in the browser’s window.',
        splash_port_gone: 'The cable is not connected. Plug it in again: the page finds it by itself.',
        splash_waiting: 'Cable connected. Waiting for a device.',
        splash_waiting_hint: 'Connect the speed controller to the cable and switch its power on.',
        cable_silent: 'The port is open, but the cable does not answer: not even an echo. Is this the USB ' +
            'cable’s port?',
        try_again: 'Try again',
        port_busy_retry: 'Then press “Try again”; the page also tries by itself when you come back to this tab.',
        engine_failed: 'The program did not start in the browser. Reload the page.',

        cutoff: 'Cutoff',
        brake: 'Brake',
        timing: 'Timing',
        direction: 'Direction',
        voltage: 'Cutoff in volts',
        volts: 'V',
        quoted: '“%1”',
        unread: 'Could not be read from the device: %1. Such a list stays empty until its value is read; pick a ' +
            'value in the list, or plug the device in again.',
        profile_save: 'Save to file',
        profile_load: 'Load from file',
        settings_hint: 'Each change is written to the device at once; the list shows what the device kept.',

        fw_device: 'Device:',
        fw_current: 'Firmware:',
        fw_available: 'Versions:',
        fw_update: 'Update',
        fw_add: 'Add *.upd files…',
        fw_drop: 'or drop update files on the page',
        fw_clear: 'Remove files',
        fw_none: 'No update file fits. Add *.upd files for this device.',
        fw_others: 'Not for this device:',
        fw_progress: '%1 of %2 written',
        fw_drop_here: 'Drop to add the update files',

        about_version: 'Kiwel Prog Tool v %1',
        about_maker: '© 2026 Tervan',
        about_license: 'Free software under the GNU GPL, version 3 or later (GPL-3.0-or-later)',
        about_web: 'Web edition: runs in the browser over Web Serial, nothing to install.',

        no_serial_title: 'This browser cannot work with the USB cable',
        no_serial_text: 'The page needs access to serial ports (Web Serial). Chrome, Edge, Opera and other ' +
            'Chromium-based browsers on a computer have it. Firefox and Safari do not, nor do the browsers of ' +
            'phones and tablets.',
        no_serial_insecure: 'Also, the page was not opened at a secure address: browsers give serial ports only ' +
            'to a page opened over https:// or from this computer (localhost).',

        ok: 'OK',
        yes: 'Yes',
        no: 'No',


        choose_version: 'Choose a version in the list “Versions:”',
        title_no_version: 'No version selected',

        title_not_saved: 'Settings not saved',
        title_saved: 'Settings saved',
        title_loaded: 'Settings from a file',
        title_not_settings: 'Not a settings file',
        title_not_read: 'Settings file not read',
        not_saved_gone: 'The settings were not saved: the device went away.',
        not_saved_unread: 'The settings were not saved: not every setting could be read from the device. %1',
        saved: 'The settings of the “%1” (firmware %2) were saved to the file “%3”.',
        not_read: 'Could not read the file “%1”.',
        taken_one: '%1 = %2',
        refused_one: '%1: %2 written, the device kept %3',
        no_answer_one: '%1: the device did not answer',
        taken_none: 'The device took none of the file’s settings.',
        taken: 'The device took: %1.',
        not_taken: 'Not taken: %1.',
    },
};

// Nouns after a number: Russian for 1, for 2 to 4, for 5 to 20; English for 1, for any other number.
const Texts = {
    language: 'ru',

    // The language kept from the user's last choice, else the browser's.
    initial() {
        const kept = localStorage.getItem('kiwel.lang');
        if (kept === 'ru' || kept === 'en') {
            return kept;
        }
        return (navigator.language || '').toLowerCase().startsWith('ru') ? 'ru' : 'en';
    },

    // "%1".."%9" in the text stand for the arguments.
    t(key, ...args) {
        const pattern = TEXTS[this.language][key] ?? TEXTS.ru[key] ?? key;
        return pattern.replace(/%(\d)/g, (m, d) => (Number(d) <= args.length ? String(args[Number(d) - 1]) : m));
    },

    // Every element with data-t="key" takes that text; data-t-title and data-t-label fill title and
    // aria-label.
    apply(root = document) {
        document.documentElement.lang = this.language;
        for (const el of root.querySelectorAll('[data-t]')) {
            el.textContent = this.t(el.dataset.t);
        }
        for (const el of root.querySelectorAll('[data-t-title]')) {
            el.title = this.t(el.dataset.tTitle);
        }
        for (const el of root.querySelectorAll('[data-t-label]')) {
            el.setAttribute('aria-label', this.t(el.dataset.tLabel));
        }
    },
};

if (typeof module !== 'undefined') {
    module.exports = { TEXTS };
}
