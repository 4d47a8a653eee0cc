<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>TForm1</name>
    <message>
        <source>Дождитесь конца обновления</source>
        <translation>Wait for the update to end</translation>
    </message>
    <message>
        <source>Выберите версию в списке «Доступные версии:»</source>
        <translation>Choose a version in the list “Versions:”</translation>
    </message>
    <message>
        <source>Отсечка</source>
        <translation>Cutoff</translation>
    </message>
    <message>
        <source>Тормоз</source>
        <translation>Brake</translation>
    </message>
    <message>
        <source>Тайминг</source>
        <translation>Timing</translation>
    </message>
    <message>
        <source>Вращение</source>
        <translation>Direction</translation>
    </message>
    <message>
        <source>Устройство:</source>
        <translation>Device:</translation>
    </message>
    <message>
        <source>Текущая прошивка:</source>
        <translation>Firmware:</translation>
    </message>
    <message>
        <source>Доступные версии:</source>
        <translation>Versions:</translation>
    </message>
    <message>
        <source>Обновить</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Кабель подключен. Ожидаю устройство.</source>
        <translation>Cable connected. Waiting for a device.</translation>
    </message>
    <message>
        <source>Поиск USB-кабеля</source>
        <translation>Find USB cable</translation>
    </message>
    <message>
        <source>Да</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Нет</source>
        <translation>No</translation>
    </message>
    <message>
        <source>USB-cable подключен</source>
        <translation>USB cable connected</translation>
    </message>
    <message>
        <source>USB-cable не подключен</source>
        <translation>USB cable not connected</translation>
    </message>
    <message>
        <source>Подключен: </source>
        <translation>Connected: </translation>
    </message>
    <message>
        <source>выберите «Помощь» → «Поиск USB-кабеля»</source>
        <translation>choose “Help” → “Find USB cable”</translation>
    </message>
    <message>
        <source>Порт кабеля не задан: в KELD.ini нет порта кабеля.</source>
        <translation>No cable port is set: KELD.ini names none.</translation>
    </message>
    <message>
        <source> При последнем поиске: </source>
        <translation> The last search: </translation>
    </message>
    <message>
        <source> Подключите кабель и </source>
        <translation> Connect the cable and </translation>
    </message>
    <message>
        <source> Если кабель получил другой номер, </source>
        <translation> If the cable got another number, </translation>
    </message>
    <message>
        <source>Файл настроек %1 не прочитан: %2. Удалите его и </source>
        <translation>The settings file %1 was not read: %2. Delete it and </translation>
    </message>
    <message>
        <source>Шнурок найден на </source>
        <translation>Cable found on </translation>
    </message>
    <message>
        <source>USB-cable найден</source>
        <translation>USB cable found</translation>
    </message>
    <message>
        <source>Отсечка в вольтах</source>
        <translation>Cutoff in volts</translation>
    </message>
    <message>
        <source>«%1»</source>
        <translation>“%1”</translation>
    </message>
    <message>
        <source>Не удалось прочитать с устройства: %1. Такой список пуст, пока значение не прочитано; выберите значение в списке или подключите устройство заново.</source>
        <translation>Could not be read from the device: %1. Such a list stays empty until its value is read; pick a value in the list, or plug the device in again.</translation>
    </message>
    <message>
        <source>Обновление не удалось</source>
        <translation>The update failed</translation>
    </message>
    <message>
        <source>Версия не выбрана</source>
        <translation>No version selected</translation>
    </message>
    <message>
        <source>Прошивка обновлена до версии %1.%2</source>
        <translation>Firmware updated to version %1.%2</translation>
    </message>
    <message>
        <source>© 2026 Tervan</source>
        <translation>© 2026 Tervan</translation>
    </message>
    <message>
        <source>Свободная программа под лицензией
GNU GPL версии 3 или более поздней</source>
        <translation>Free software under the
GNU GPL, version 3 or later</translation>
    </message>
    <message>
        <source>&amp;Файл</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>&amp;Сохранить</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>&amp;Загрузить</source>
        <translation>&amp;Load</translation>
    </message>
    <message>
        <source>&amp;Выход</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>&amp;Режим</source>
        <translation>&amp;Mode</translation>
    </message>
    <message>
        <source>&amp;Настройка</source>
        <translation>&amp;Settings</translation>
    </message>
    <message>
        <source>&amp;Прошивка</source>
        <translation>&amp;Firmware</translation>
    </message>
    <message>
        <source>Загрузка &amp;мелодий</source>
        <translation>M&amp;elodies</translation>
    </message>
    <message>
        <source>&amp;Помощь</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>&amp;Поиск USB-кабеля</source>
        <translation>Find &amp;USB cable</translation>
    </message>
    <message>
        <source>&amp;О программе</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <source>Порт %1 открыт, но кабель не отвечает: нет даже эха. Кабель вставлен в этот порт?</source>
        <translation>Port %1 is open, but the cable does not answer: not even an echo. Is the cable plugged into this port?</translation>
    </message>
    <message>
        <source>USB-кабель найден на порту %1.
Порт записан в KELD.ini.</source>
        <translation>USB cable found on port %1.
The port was stored in KELD.ini.</translation>
    </message>
    <message>
        <source>KELD.ini не изменён. Проверьте, что кабель вставлен в USB-разъём компьютера и его порт не занят другой программой, и повторите поиск.</source>
        <translation>KELD.ini was not changed. Check that the cable is plugged into a USB socket of the computer and that no other program holds its port, then search again.</translation>
    </message>
    <message>
        <source>Сохранить &amp;журнал…</source>
        <translation>Save &amp;log…</translation>
    </message>
    <message>
        <source>Сохранить журнал</source>
        <translation>Save log</translation>
    </message>
    <message>
        <source>Текстовые файлы (*.txt);;Все файлы (*)</source>
        <translation>Text files (*.txt);;All files (*)</translation>
    </message>
    <message>
        <source>Не удалось сохранить журнал в %1:
%2</source>
        <translation>Could not save the log to %1:
%2</translation>
    </message>
    <message>
        <source>Не удалось создать папку «%1»: %2. Программа работает в папке «%3».</source>
        <translation>Could not make the folder “%1”: %2. The program works in the folder “%3”.</translation>
    </message>
    <message>
        <source>Не удалось перейти в папку «%1»: %2. Программа работает в папке «%3».</source>
        <translation>Could not enter the folder “%1”: %2. The program works in the folder “%3”.</translation>
    </message>
    <message>
        <source>Рабочая папка (KELD.ini и пакеты прошивки): %1</source>
        <translation>Working folder (KELD.ini and firmware packages): %1</translation>
    </message>
    <message>
        <source>Пакеты прошивки (*.upd) из папки %1</source>
        <translation>Firmware packages (*.upd) from the folder %1</translation>
    </message>
    <message>
        <source>Рабочая папка (сейчас %1)</source>
        <translation>Working folder (now %1)</translation>
    </message>
    <message>
        <source>Не удалось перейти в папку: %1</source>
        <translation>Could not enter the folder: %1</translation>
    </message>
    <message>
        <source>Сохранить &amp;настройки в файл…</source>
        <translation>Save se&amp;ttings to file…</translation>
    </message>
    <message>
        <source>Загрузить настройки из &amp;файла…</source>
        <translation>Load settings &amp;from file…</translation>
    </message>
    <message>
        <source>&amp;Рабочая папка…</source>
        <translation>&amp;Working folder…</translation>
    </message>
    <message>
        <source>Загрузка мелодий не поддерживается: эти устройства не принимают мелодии через этот кабель.</source>
        <translation>Melody loading is not supported: these devices take no melodies through this cable.</translation>
    </message>
    <message>
        <source>Файлы настроек (*.json);;Все файлы (*)</source>
        <translation>Settings files (*.json);;All files (*)</translation>
    </message>
    <message>
        <source>Сохранить настройки в файл</source>
        <translation>Save settings to file</translation>
    </message>
    <message>
        <source>Настройки не сохранены: устройство отключилось.</source>
        <translation>The settings were not saved: the device went away.</translation>
    </message>
    <message>
        <source>Настройки не сохранены: не все настройки удалось прочитать с устройства. %1</source>
        <translation>The settings were not saved: not every setting could be read from the device. %1</translation>
    </message>
    <message>
        <source>Не удалось записать файл «%1»: %2</source>
        <translation>Could not write the file “%1”: %2</translation>
    </message>
    <message>
        <source>Настройки устройства «%1» (прошивка %2) сохранены в файл «%3».</source>
        <translation>The settings of the “%1” (firmware %2) were saved to the file “%3”.</translation>
    </message>
    <message>
        <source>Загрузить настройки из файла</source>
        <translation>Load settings from file</translation>
    </message>
    <message>
        <source>Не удалось прочитать файл «%1»: %2</source>
        <translation>Could not read the file “%1”: %2</translation>
    </message>
    <message>
        <source>%1 = %2</source>
        <translation>%1 = %2</translation>
    </message>
    <message>
        <source>%1: записано %2, устройство оставило %3</source>
        <translation>%1: %2 written, the device kept %3</translation>
    </message>
    <message>
        <source>%1: устройство не ответило</source>
        <translation>%1: the device did not answer</translation>
    </message>
    <message>
        <source>Устройство не приняло ни одной настройки из файла.</source>
        <translation>The device took none of the file&apos;s settings.</translation>
    </message>
    <message>
        <source>Устройство приняло: %1.</source>
        <translation>The device took: %1.</translation>
    </message>
    <message>
        <source>Не принято: %1.</source>
        <translation>Not taken: %1.</translation>
    </message>
    <message>
        <source>Рабочая папка</source>
        <translation>Working folder</translation>
    </message>
    <message>
        <source>Настройки не сохранены</source>
        <translation>Settings not saved</translation>
    </message>
    <message>
        <source>Настройки из файла</source>
        <translation>Settings from a file</translation>
    </message>
    <message>
        <source>Это не файл настроек</source>
        <translation>Not a settings file</translation>
    </message>
    <message>
        <source>Настройки сохранены</source>
        <translation>Settings saved</translation>
    </message>
    <message>
        <source>Файл настроек не прочитан</source>
        <translation>Settings file not read</translation>
    </message>
    <message>
        <source>Журнал не сохранён</source>
        <translation>Log not saved</translation>
    </message>
</context>
</TS>
