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
        status_updating: 'Идёт обновление прошивки: не отключайте кабель и не закрывайте страницу.',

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
        run_again: 'Откройте вкладку «Прошивка» и запустите обновление ещё раз.',
        // A block named in a failure, in the form its sentence takes: to (or for) the block («ответ на блок»,
        // «принять блок»), at the block («на блоке»), after it («после блока»).
        block_to: 'блок %1 из %2',
        block_at: 'блоке %1 из %2',
        block_after: 'блока %1 из %2',
        refused: 'Устройство %1 раз отказалось принять %2.',
        refused_again: ' Если устройство откажется снова, этот файл обновления ему не подходит.',
        garbled: 'Ответ устройства на %1 %2 раз пришёл искажённым.',
        check_plugs: 'Проверьте, плотно ли вставлены разъёмы кабеля. ',
        silent: 'Устройство перестало отвечать на %1.',
        check_power: 'Проверьте питание регулятора и разъёмы кабеля. ',
        port_lost: 'Кабель отключился на %1.',
        plug_again: 'Вставьте кабель снова: страница найдёт устройство сама. ',
        port_lost_unconfirmed: 'Кабель отключился, когда устройство отвечало на %1: обновление не удалось ' +
            'подтвердить.',
        plug_and_look: 'Вставьте кабель снова и посмотрите версию на вкладке «Прошивка»: если это не версия ' +
            'файла обновления, запустите обновление ещё раз.',
        unclear: 'Не удалось понять ответ устройства на %1: блок мог записаться дважды.',
        other_version: 'После %1 устройство сообщает версию %2.%3, а не версию файла обновления.',
        held_unchanged: 'Прошивка в устройстве не изменилась.',
        held_may_have_changed: 'Прошивка в устройстве могла измениться.',
        held_unconfirmed: 'Прошивка в устройстве может быть полной, но это не подтверждено.',
        held_incomplete: 'Прошивка в устройстве теперь неполная.',
        connection_error: 'Ошибка подключения!',
        update_error: 'Ошибка обновления!',
        differs: 'Все блоки отправлены, но устройство сообщает версию %1.%2 вместо %3: прошивка записалась неверно.',
        no_version: 'Все блоки отправлены, но устройство не ответило на запрос версии: обновление не подтверждено.',
        lost_before_version: 'Все блоки отправлены, но кабель отключился до проверки версии: обновление не ' +
            'подтверждено.',
        title_refused: 'Устройство не приняло прошивку',
        title_garbled: 'Ответы устройства искажены',
        title_silent: 'Устройство не отвечает',
        title_port_lost: 'Кабель отключился',
        title_unclear: 'Ответ устройства неясен',
        title_other_version: 'Устройство сообщает другую версию',
        title_failed: 'Обновление не удалось',
        title_differs: 'Прошивка записалась неверно',
        title_unconfirmed: 'Версия не подтверждена',

        // A package refused before anything was sent.
        choose_version: 'Выберите версию в списке «Доступные версии:»',
        title_no_version: 'Версия не выбрана',
        nothing_sent: 'Ничего не отправлено.',
        title_not_opened: 'Файл обновления не открыт',
        title_damaged: 'Файл обновления повреждён',
        title_not_update: 'Это не файл обновления',
        title_not_fit: 'Файл обновления не подходит',
        cannot_open: 'Не удается открыть файл обновления %1.',
        header_damaged: 'Заголовок файла обновления %1 повреждён. ',
        too_large: 'Файл обновления %1 занимает %2: это не пакет прошивки (пакет не больше 1 МиБ). ',
        not_for_device: 'Файл обновления %1 сделан не для этого устройства. ',
        bad_line: 'Файл обновления %1 повреждён: строка %2. ',
        no_data: 'В файле обновления %1 нет данных прошивки. ',
        too_many_blocks: 'В файле обновления %1 %2, а устройство вмещает только полную прошивку из %3.\n',
        short_package: 'В файле обновления %1, а в полной прошивке этого устройства %2.\nПрошивка не того ' +
            'размера может оставить устройство неработающим.\n\nВсё равно записать этот файл?',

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
        status_updating: 'Updating the firmware: do not unplug the cable or close the page.',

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

        run_again: 'Open the “Firmware” tab and run the update again.',
        block_to: 'block %1 of %2',
        block_at: 'block %1 of %2',
        block_after: 'block %1 of %2',
        refused: 'The device refused %2 %1 times.',
        refused_again: ' If the device refuses again, this update file does not suit it.',
        garbled: 'The device’s reply to %1 came damaged %2 times.',
        check_plugs: 'Check that the cable’s plugs sit firmly. ',
        silent: 'The device stopped answering at %1.',
        check_power: 'Check the controller’s power and the cable’s plugs. ',
        port_lost: 'The cable was disconnected at %1.',
        plug_again: 'Plug the cable in again: the page finds the device by itself. ',
        port_lost_unconfirmed: 'The cable came out while the device was answering %1: the update cannot be ' +
            'confirmed.',
        plug_and_look: 'Plug the cable in again and look at the version on the “Firmware” tab: if it is not the ' +
            'update file’s version, run the update again.',
        unclear: 'The device’s reply to %1 could not be read: the block may have been stored twice.',
        other_version: 'After %1 the device reports version %2.%3, not the update file’s version.',
        held_unchanged: 'The firmware in the device has not changed.',
        held_may_have_changed: 'The firmware in the device may have changed.',
        held_unconfirmed: 'The firmware in the device may be whole, but that is not confirmed.',
        held_incomplete: 'The firmware in the device is now incomplete.',
        connection_error: 'Connection error!',
        update_error: 'Update error!',
        differs: 'Every block was sent, but the device reports version %1.%2 instead of %3: the firmware was not ' +
            'written right.',
        no_version: 'Every block was sent, but the device did not answer when asked for its version: the update ' +
            'is not confirmed.',
        lost_before_version: 'Every block was sent, but the cable was disconnected before the version was ' +
            'checked: the update is not confirmed.',
        title_refused: 'The device refused the firmware',
        title_garbled: 'The device’s replies are damaged',
        title_silent: 'The device does not answer',
        title_port_lost: 'The cable was unplugged',
        title_unclear: 'The device’s reply is unclear',
        title_other_version: 'The device reports another version',
        title_failed: 'The update failed',
        title_differs: 'The firmware was written wrongly',
        title_unconfirmed: 'The version was not confirmed',

        choose_version: 'Choose a version in the list “Versions:”',
        title_no_version: 'No version selected',
        nothing_sent: 'Nothing was sent.',
        title_not_opened: 'The update file could not be opened',
        title_damaged: 'The update file is damaged',
        title_not_update: 'Not an update file',
        title_not_fit: 'The update file does not fit',
        cannot_open: 'The update file %1 cannot be opened.',
        header_damaged: 'The header of the update file %1 is damaged. ',
        too_large: 'The update file %1 is %2 long: it is no firmware package (a package is at most 1 MiB). ',
        not_for_device: 'The update file %1 was made for another device. ',
        bad_line: 'The update file %1 is damaged: line %2. ',
        no_data: 'The update file %1 holds no firmware data. ',
        too_many_blocks: 'The update file %1 holds %2, but the device holds only its whole firmware of %3.\n',
        short_package: 'The update file holds %1, and a whole firmware of this device has %2.\nFirmware of the ' +
            'wrong size may leave the device not working.\n\nWrite this file all the same?',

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
const COUNTED = {
    blocks: ['блок', 'блока', 'блоков', 'block', 'blocks'],
    firmware_blocks: ['блок прошивки', 'блока прошивки', 'блоков прошивки', 'firmware block', 'firmware blocks'],
    // After «из»: «из 1 блока», «из 2 блоков».
    of_blocks: ['блока', 'блоков', 'блоков', 'block', 'blocks'],
    bytes: ['байт', 'байта', 'байт', 'byte', 'bytes'],
};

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

    count(n, noun) {
        const [one, few, many, enOne, enOther] = COUNTED[noun];
        if (this.language === 'en') {
            return `${n} ${n === 1 ? enOne : enOther}`;
        }
        const tens = n % 100;
        const units = n % 10;
        const word = tens >= 11 && tens <= 14 ? many : units === 1 ? one : units >= 2 && units <= 4 ? few : many;
        return `${n} ${word}`;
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
