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
        <source>Выберите «Режим» → «Прошивка» и запустите обновление ещё раз.</source>
        <translation>Choose “Mode” → “Firmware” and run the update again.</translation>
    </message>
    <message>
        <source>блок %1 из %2</source>
        <translation>block %1 of %2</translation>
    </message>
    <message>
        <source>Устройство %1 раз отказалось принять %2.</source>
        <translation>The device refused %2 %1 times.</translation>
    </message>
    <message>
        <source> Если устройство откажется снова, этот файл обновления ему не подходит.</source>
        <translation> If the device refuses again, this update file does not suit it.</translation>
    </message>
    <message>
        <source>Ответ устройства на %1 %2 раз пришёл искажённым.</source>
        <translation>The device&apos;s reply to %1 came damaged %2 times.</translation>
    </message>
    <message>
        <source>Проверьте, плотно ли вставлены разъёмы кабеля. </source>
        <translation>Check that the cable&apos;s plugs sit firmly. </translation>
    </message>
    <message>
        <source>Устройство перестало отвечать на %1.</source>
        <translation>The device stopped answering at %1.</translation>
    </message>
    <message>
        <source>Проверьте питание регулятора и разъёмы кабеля. </source>
        <translation>Check the controller&apos;s power and the cable&apos;s plugs. </translation>
    </message>
    <message>
        <source>Кабель отключился на блоке %1 из %2.</source>
        <translation>The cable was disconnected at block %1 of %2.</translation>
    </message>
    <message>
        <source>Вставьте кабель снова: программа найдёт устройство сама. </source>
        <translation>Plug the cable in again: the program finds the device by itself. </translation>
    </message>
    <message>
        <source>Не удалось понять ответ устройства на %1: блок мог записаться дважды.</source>
        <translation>The device&apos;s reply to %1 could not be read: the block may have been stored twice.</translation>
    </message>
    <message>
        <source>Прошивка в устройстве теперь неполная.</source>
        <translation>The firmware in the device is now incomplete.</translation>
    </message>
    <message>
        <source>Прошивка в устройстве не изменилась.</source>
        <translation>The firmware in the device has not changed.</translation>
    </message>
    <message>
        <source>Прошивка в устройстве могла измениться.</source>
        <translation>The firmware in the device may have changed.</translation>
    </message>
    <message>
        <source>Прошивка в устройстве может быть полной, но это не подтверждено.</source>
        <translation>The firmware in the device may be whole, but that is not confirmed.</translation>
    </message>
    <message>
        <source>Кабель отключился, когда устройство отвечало на %1: обновление не удалось подтвердить.</source>
        <translation>The cable came out while the device was answering %1: the update cannot be confirmed.</translation>
    </message>
    <message>
        <source>Вставьте кабель снова и посмотрите версию в «Режим» → «Прошивка»: если это не версия файла обновления, запустите обновление ещё раз.</source>
        <translation>Plug the cable in again and look at the version under “Mode” → “Firmware”: if it is not the update file&apos;s version, run the update again.</translation>
    </message>
    <message>
        <source>После блока %1 из %2 устройство сообщает версию %3.%4, а не версию файла обновления.</source>
        <translation>After block %1 of %2 the device reports version %3.%4, not the update file&apos;s version.</translation>
    </message>
    <message>
        <source>Ошибка подключения!
</source>
        <translation>Connection error!
</translation>
    </message>
    <message>
        <source>Все блоки отправлены, но устройство сообщает версию %1.%2 вместо %3: прошивка записалась неверно.</source>
        <translation>Every block was sent, but the device reports version %1.%2 instead of %3: the firmware was not written right.</translation>
    </message>
    <message>
        <source>Все блоки отправлены, но устройство не ответило на запрос версии: обновление не подтверждено.</source>
        <translation>Every block was sent, but the device did not answer when asked for its version: the update is not confirmed.</translation>
    </message>
    <message>
        <source>Все блоки отправлены, но кабель отключился до проверки версии: обновление не подтверждено.</source>
        <translation>Every block was sent, but the cable was disconnected before the version was checked: the update is not confirmed.</translation>
    </message>
    <message>
        <source>Ошибка обновления!
</source>
        <translation>Update error!
</translation>
    </message>
    <message>
        <source>Выберите версию в списке «Доступные версии:»</source>
        <translation>Choose a version in the list “Versions:”</translation>
    </message>
    <message>
        <source>Не удается открыть файл обновления</source>
        <translation>The update file cannot be opened</translation>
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
        <source>Устройство не приняло прошивку</source>
        <translation>The device refused the firmware</translation>
    </message>
    <message>
        <source>Ответы устройства искажены</source>
        <translation>The device&apos;s replies are damaged</translation>
    </message>
    <message>
        <source>Устройство не отвечает</source>
        <translation>The device does not answer</translation>
    </message>
    <message>
        <source>Кабель отключился</source>
        <translation>The cable was unplugged</translation>
    </message>
    <message>
        <source>Ответ устройства неясен</source>
        <translation>The device&apos;s reply is unclear</translation>
    </message>
    <message>
        <source>Устройство сообщает другую версию</source>
        <translation>The device reports another version</translation>
    </message>
    <message>
        <source>Обновление не удалось</source>
        <translation>The update failed</translation>
    </message>
    <message>
        <source>Прошивка записалась неверно</source>
        <translation>The firmware was written wrongly</translation>
    </message>
    <message>
        <source>Версия не подтверждена</source>
        <translation>The version was not confirmed</translation>
    </message>
    <message>
        <source>Версия не выбрана</source>
        <translation>No version selected</translation>
    </message>
    <message>
        <source>Ничего не отправлено.</source>
        <translation>Nothing was sent.</translation>
    </message>
    <message>
        <source>Файл обновления не открыт</source>
        <translation>The update file could not be opened</translation>
    </message>
    <message>
        <source>Файл обновления повреждён</source>
        <translation>The update file is damaged</translation>
    </message>
    <message>
        <source>Заголовок файла обновления %1 повреждён. </source>
        <translation>The header of the update file %1 is damaged. </translation>
    </message>
    <message>
        <source>Это не файл обновления</source>
        <translation>Not an update file</translation>
    </message>
    <message>
        <source>Файл обновления не подходит</source>
        <translation>The update file does not fit</translation>
    </message>
    <message>
        <source>Файл обновления %1 сделан не для этого устройства. </source>
        <translation>The update file %1 was made for another device. </translation>
    </message>
    <message>
        <source>Файл обновления %1 повреждён: строка %2. </source>
        <translation>The update file %1 is damaged: line %2. </translation>
    </message>
    <message>
        <source>В файле обновления %1 нет данных прошивки. </source>
        <translation>The update file %1 holds no firmware data. </translation>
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
        <source>Файл обновления %1 занимает %2: это не пакет прошивки (пакет не больше 1 МиБ). </source>
        <translation>The update file %1 is %2 long: it is no firmware package (a package is at most 1 MiB). </translation>
    </message>
    <message>
        <source>В файле обновления %1 %2, а устройство вмещает только полную прошивку из %3.
</source>
        <translation>The update file %1 holds %2, but the device holds only its whole firmware of %3.
</translation>
    </message>
    <message>
        <source>В файле обновления %1, а в полной прошивке этого устройства %2.
Прошивка не того размера может оставить устройство неработающим.

Всё равно записать этот файл?</source>
        <translation>The update file holds %1, and a whole firmware of this device has %2.
Firmware of the wrong size may leave the device not working.

Write this file all the same?</translation>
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
