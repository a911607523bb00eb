// The options window, driven as a user would. Run by tst_frontendoptions with
// FWH_MODE:
//   options   the about and statistics windows show their figures; every control maps to a key; Save without a change changes
//             nothing; save path, global download limit, listen port and web
//             UI port changed and read back (the page follows the new port);
//             a too-short web UI password is refused and changes nothing.
//   watched   a watched folder added in the Downloads tab picks up a .torrent
//             the test program drops into it ("DROP").
//   language  German for the menus and the login page, then English again.
//   fields    number fields typed wrong, left empty or out of range block
//             Save and name the field; a refusal of the server names it too;
//             the share limits of a fresh profile show the values that
//             ticking their boxes stores; a switched-off box turns its fields
//             off; texts that name what the program does.
//   pages     the login page and the main window at 800 px keep each row on
//             one line; after File > Exit the page says the program has shut
//             down (the daemon ends).
import {request} from 'playwright-core';
import {check, openSession, submitLogin, watchActions} from './tabsharness.mjs';

const baseUrl = process.env.FWH_BASE_URL;
const mode = process.env.FWH_MODE;
const FRAME = 'preferencesPage_iframe';

// the too-short password's refusal is the failed answer a step expects
let refusalExpected = false;
const {page, problems, ask, run} = await openSession((url) => refusalExpected && url.endsWith('/api/v2/app/setPreferences'));

// Opens baseUrl (or stays) and logs in when the login page comes.
const login = async (url) => {
    if (url)
        await page.goto(url + '/');
    await page.waitForSelector('#loginform, #transferList');
    if (await page.$('#loginform'))
        await submitLogin(page);
};

// Clicks a menu entry by its element id, opening its menu first.
const clickMenu = async (entryId) => {
    await page.locator('#menubar > li', {has: page.locator('#' + entryId)}).locator('.menuTitle').click();
    await page.click('#' + entryId);
};

// The web API actions each window's page may call.
const PAGE_ACTIONS = {
    '/views/preferences.html': ['app/preferences', 'app/setPreferences', 'app/networkInterfaceList'
        , 'app/networkInterfaceAddressList'],
    '/views/about.html': ['app/buildInfo'],
    '/views/statistics.html': [],
};
watchActions(page, problems, PAGE_ACTIONS);

const savedBodies = [];
page.on('request', (req) => {
    if (req.url().includes('/api/v2/app/setPreferences'))
        savedBodies.push(JSON.parse(new URLSearchParams(req.postData()).get('json')));
});

const getPrefs = async (base) => (await page.request.get(base + '/api/v2/app/preferences')).json();

const openOptions = async () => {
    await clickMenu('preferencesLink');
    const frame = page.frameLocator('#' + FRAME);
    await frame.locator('form.loaded').waitFor();
    return frame;
};

const showTab = (frame, tab) => frame.locator('#preferencesTabs [data-tab="' + tab + '"]').click();

const saveAndWaitClosed = async (frame) => {
    await frame.locator('#savePreferences').click();
    await page.waitForSelector('#preferencesPage', {state: 'detached'});
};

// Saving reloads the main page (a new language); wait for the new one.
const saveAndWaitReload = async (frame) => {
    const loaded = page.waitForEvent('load');
    await frame.locator('#savePreferences').click();
    await loaded;
};

const menuTitles = () => page.$$eval('#menubar .menuTitle', (titles) => titles.map((t) => t.textContent));

await run(async () => {
    if (mode === 'options') {
        await login(baseUrl);

        // about: the program's version and the libraries' from app/buildInfo
        await clickMenu('aboutLink');
        const about = page.frameLocator('#aboutPage_iframe');
        await about.locator('#aboutVersion', {hasText: /^v?\d/}).waitFor();
        await about.locator('#aboutTabs [data-tab="aboutSoftwareContent"]').click();
        await about.locator('#qtVersion', {hasText: /^\d+\.\d+/}).waitFor();
        check(/^\d+\.\d+/.test(await about.locator('#libtorrentVersion').textContent()), 'libtorrent version shown');
        await page.locator('#aboutPage .mochaClose').click();
        await page.waitForSelector('#aboutPage', {state: 'detached'});

        // statistics: from the server state the main window keeps
        await clickMenu('statisticsLink');
        const stats = page.frameLocator('#statisticsPage_iframe');
        await stats.locator('#AlltimeDL', {hasText: /\d/}).waitFor();
        check((await stats.locator('#TotalPeerConnections').textContent()) === '0', 'no peers');
        await page.locator('#statisticsPage .mochaClose').click();
        await page.waitForSelector('#statisticsPage', {state: 'detached'});

        // every control names a key of the record, and every key has its control
        let frame = await openOptions();
        const record = await getPrefs(baseUrl);
        const controlKeys = await page.frame({name: FRAME}).$$eval('[data-pref]', (els) => els.map((e) => e.dataset.pref));
        const writeOnly = ['web_ui_password'];
        const readOnly = ['proxy_auth_enabled', 'scan_dirs'];
        const unknown = controlKeys.filter((key) => !(key in record) && !writeOnly.includes(key));
        check(unknown.length === 0, 'controls without a key: ' + unknown);
        const missing = Object.keys(record).filter((key) => !key.endsWith('_is_set') && !readOnly.includes(key)
            && !controlKeys.includes(key));
        check(missing.length === 0, 'keys without a control: ' + missing);
        check(new Set(controlKeys).size === controlKeys.length, 'one control per key');
        check(!('web_ui_password' in record), 'the web UI password is not read back');
        check(await frame.locator('#webui_password').inputValue() === '', 'the password field starts empty');
        check((await frame.locator('#webui_password').getAttribute('placeholder')).length > 0, 'the password field says one is set');
        const locales = await page.frame({name: FRAME}).$$eval('#locale_select option', (els) => els.map((e) => e.value));
        for (const locale of ['en', 'de', 'pt_BR', 'az@latin', 'zh_TW'])
            check(locales.includes(locale), 'language option ' + locale + ' in ' + locales);
        check(new Set(locales).size >= 56, 'one language per translation: ' + locales.length);

        // Save without a change changes nothing and sends nothing
        await saveAndWaitClosed(frame);
        check(JSON.stringify(await getPrefs(baseUrl)) === JSON.stringify(record), 'the record is unchanged');
        check(savedBodies.length === 0, 'nothing was sent: ' + JSON.stringify(savedBodies));

        // four settings in four tabs, sent in one call with nothing else
        const newPort = process.env.FWH_NEW_WEBUI_PORT;
        const newListenPort = process.env.FWH_NEW_LISTEN_PORT;
        const newSavePath = process.env.FWH_NEW_SAVE_PATH;
        frame = await openOptions();
        await frame.locator('#save_path').fill(newSavePath);
        await showTab(frame, 'PrefSpeedTab');
        await frame.locator('#dl_limit').fill('300');
        await showTab(frame, 'PrefConnectionTab');
        await frame.locator('#listen_port').fill(newListenPort);
        await showTab(frame, 'PrefWebUITab');
        await frame.locator('#webui_port').fill(newPort);
        await frame.locator('#savePreferences').click();

        // the page follows the web UI to its new port
        await page.waitForURL((url) => url.port === newPort, {timeout: 30000});
        check(savedBodies.length === 1, 'one call: ' + savedBodies.length);
        check(JSON.stringify(Object.keys(savedBodies[0]).sort())
            === JSON.stringify(['dl_limit', 'listen_port', 'random_port', 'save_path', 'web_ui_port'])
            , 'only the changed keys are sent: ' + JSON.stringify(savedBodies[0]));
        const newBase = baseUrl.replace(/:\d+$/, ':' + newPort);
        await login();

        frame = await openOptions();
        check(await frame.locator('#save_path').inputValue() === newSavePath, 'save path shown');
        check(await frame.locator('#dl_limit').inputValue() === '300', 'download limit shown');
        check(await frame.locator('#listen_port').inputValue() === newListenPort, 'listen port shown');
        check(await frame.locator('#webui_port').inputValue() === newPort, 'web UI port shown');
        const changed = await getPrefs(newBase);
        check(changed.save_path === newSavePath, 'save path stored: ' + changed.save_path);
        check(changed.dl_limit === 300 * 1024, 'download limit stored: ' + changed.dl_limit);
        check(String(changed.listen_port) === newListenPort, 'listen port stored: ' + changed.listen_port);
        check(String(changed.web_ui_port) === newPort, 'web UI port stored: ' + changed.web_ui_port);

        // a five-character password: the refusal shows, the window stays, nothing changes
        await showTab(frame, 'PrefSpeedTab');
        await frame.locator('#alt_dl_limit').fill('77');
        await showTab(frame, 'PrefWebUITab');
        await frame.locator('#webui_password').fill('abcde');
        refusalExpected = true;
        await frame.locator('#savePreferences').click();
        await frame.locator('#dialogError', {hasText: 'at least 6 characters'}).waitFor();
        refusalExpected = false;
        check(await page.$('#preferencesPage') !== null, 'the window stays open');
        check((await getPrefs(newBase)).alt_dl_limit === changed.alt_dl_limit, 'the other change is not applied');
        const api = await request.newContext();
        const loginWith = async (password) => (await api.post(newBase + '/api/v2/auth/login'
            , {form: {username: process.env.FWH_USERNAME, password}})).text();
        check(await loginWith(process.env.FWH_PASSWORD) === 'Ok.', 'the old password still works');
        await api.dispose();
        await frame.locator('#cancelPreferences').click();
        await page.waitForSelector('#preferencesPage', {state: 'detached'});
    }
    else if (mode === 'watched') {
        await login(baseUrl);
        const folder = process.env.FWH_WATCHED_FOLDER;

        let frame = await openOptions();
        await frame.locator('#addWatchedFolder').click();
        await frame.locator('#watchedFoldersBody tr:last-child .watchedFolderPath').fill(folder);
        await frame.locator('#watchedFoldersBody tr:last-child .watchedFolderTarget').selectOption('1');
        await saveAndWaitClosed(frame);
        const prefs = await getPrefs(baseUrl);
        check(JSON.stringify(prefs.scan_dirs) === JSON.stringify({[folder]: 1}), 'folder watched: ' + JSON.stringify(prefs.scan_dirs));
        check(JSON.stringify(Object.keys(savedBodies[0])) === '["scan_dirs"]', 'only the folders are sent');

        check(await ask('DROP') === 'DROPPED', 'torrent file dropped');
        await page.locator('#transferList .dynamicTableRow [data-column="name"]', {hasText: process.env.FWH_TORRENT_NAME})
            .waitFor({timeout: 60000});

        // shown again on reopening, and removed there
        frame = await openOptions();
        check(await frame.locator('#watchedFoldersBody .watchedFolderPath').inputValue() === folder, 'folder shown');
        check(await frame.locator('#watchedFoldersBody .watchedFolderTarget').inputValue() === '1', 'default save location shown');
        await frame.locator('#watchedFoldersBody .removeWatchedFolder').click();
        await saveAndWaitClosed(frame);
        check(JSON.stringify((await getPrefs(baseUrl)).scan_dirs) === '{}', 'folder no longer watched');
    }
    else if (mode === 'language') {
        await login(baseUrl);
        check((await menuTitles())[0] === 'File', 'English first');

        const choose = async (locale) => {
            const frame = await openOptions();
            await showTab(frame, 'PrefWebUITab');
            await frame.locator('#locale_select').selectOption(locale);
            await saveAndWaitReload(frame);
            await page.waitForSelector('#transferList');
        };
        const logout = async () => {
            await clickMenu('logoutLink');
            await page.waitForSelector('#loginform');
        };

        await choose('de');
        const german = await menuTitles();
        for (const title of ['Datei', 'Bearbeiten', 'Ansicht', 'Extras', 'Hilfe'])
            check(german.includes(title), 'German menu ' + title + ' in ' + german);
        check(await page.getAttribute('html', 'lang') === 'de', 'page language de');
        await logout();
        check(await page.textContent('h1') === 'Fernwhistle-Webinterface', 'German login title');
        check(await page.textContent('label[for="username"]') === 'Benutzername', 'German user name label');
        check(await page.inputValue('#login') === 'Anmelden', 'German login button');

        await login();
        await choose('en');
        check((await menuTitles())[0] === 'File', 'English again');
        await logout();
        check(await page.textContent('label[for="username"]') === 'Username', 'English login page again');
    }
    else if (mode === 'fields') {
        await login(baseUrl);
        const before = await getPrefs(baseUrl);
        check(before.max_ratio === -1 && before.max_seeding_time === -1, 'a fresh profile has no share limits');
        let frame = await openOptions();
        const field = (pref) => frame.locator('[data-pref="' + pref + '"]');
        // as a user types: click into the field, replace what it holds
        const typeInto = async (pref, text) => {
            await field(pref).click();
            await page.keyboard.press('Control+A');
            await page.keyboard.press('Backspace');
            if (text)
                await page.keyboard.type(text);
        };
        const error = () => frame.locator('#dialogError').textContent();

        check((await frame.locator('label', {has: field('incomplete_files_ext')}).textContent()).includes('.!fW')
            , 'the incomplete-file suffix is the one the program writes');
        check(await field('embedded_tracker_port').getAttribute('min') === '1', 'the tracker port starts at 1');
        // the language list tells how much of each language there is
        const languages = Object.fromEntries(await page.frame({name: FRAME}).$$eval('#locale_select option'
            , (els) => els.map((e) => [e.value, e.textContent])));
        check(languages.en === 'English', 'English is complete: ' + languages.en);
        check(/ \(0%\)$/.test(languages.fr), 'French has no texts yet: ' + languages.fr);
        const german = / \((\d+)%\)$/.exec(languages.de);
        check(german && Number(german[1]) > 0 && Number(german[1]) < 100, 'German is partly there: ' + languages.de);

        // the share limits show what ticking the boxes applies
        await showTab(frame, 'PrefBittorrentTab');
        check(await field('max_ratio').inputValue() === '1', 'ratio shown: ' + await field('max_ratio').inputValue());
        check(await field('max_seeding_time').inputValue() === '1440', 'seeding time shown');
        check(await field('max_ratio').isDisabled(), 'the ratio is off while its box is');

        // the slow-torrent thresholds follow their box, and the box queueing
        const thresholds = ['slow_torrent_dl_rate_threshold', 'slow_torrent_ul_rate_threshold', 'slow_torrent_inactive_timer'];
        const thresholdsOff = async () => {
            const states = await Promise.all(thresholds.map((pref) => field(pref).isDisabled()));
            return states.every((off) => off) ? true : (states.every((off) => !off) ? false : null);
        };
        if (!await field('queueing_enabled').isChecked())
            await field('queueing_enabled').check();
        if (await field('dont_count_slow_torrents').isChecked())
            await field('dont_count_slow_torrents').uncheck();
        check(await thresholdsOff() === true, 'thresholds off while their box is off');
        await field('dont_count_slow_torrents').check();
        check(await thresholdsOff() === false, 'thresholds on with their box');
        await field('queueing_enabled').uncheck();
        check(await thresholdsOff() === true, 'thresholds off while queueing is off');
        await frame.locator('#cancelPreferences').click();
        await page.waitForSelector('#preferencesPage', {state: 'detached'});

        // a letter and an empty field: nothing is sent, both are named
        frame = await openOptions();
        await showTab(frame, 'PrefBittorrentTab');
        await field('max_ratio_enabled').check();
        await typeInto('max_ratio', '1,5e');
        await typeInto('max_active_checking_torrents', '');
        await showTab(frame, 'PrefDownloadsTab');
        await frame.locator('#savePreferences').click();
        await frame.locator('#dialogError', {hasText: 'When ratio reaches'}).waitFor();
        const blocked = await error();
        check(blocked.includes('When ratio reaches: enter a number'), 'the ratio field is named: ' + blocked);
        check(blocked.includes('Max active checking torrents: enter a number'), 'the empty field is named: ' + blocked);
        check(await field('max_ratio').getAttribute('aria-invalid') === 'true', 'the ratio field is marked');
        check(await field('max_active_checking_torrents').getAttribute('aria-invalid') === 'true', 'the empty field is marked');
        check(await frame.locator('#PrefBittorrentTab').isVisible(), 'the tab of the first wrong field is shown');
        check(savedBodies.length === 0, 'nothing was sent: ' + JSON.stringify(savedBodies));
        check(await page.$('#preferencesPage') !== null, 'the window stays open');

        // a whole number field given a fraction, and a value out of range
        await typeInto('max_ratio', '2.5');
        await typeInto('max_active_checking_torrents', '1.5');
        await showTab(frame, 'PrefAdvancedTab');
        await typeInto('embedded_tracker_port', '0');
        await frame.locator('#savePreferences').click();
        await frame.locator('#dialogError', {hasText: 'Embedded tracker port'}).waitFor();
        const ranged = await error();
        check(ranged.includes('Max active checking torrents: enter a whole number'), 'a fraction is refused: ' + ranged);
        check(ranged.includes('Embedded tracker port: enter a value of at least 1'), 'the range is told: ' + ranged);
        check(!ranged.includes('When ratio reaches'), 'the corrected field is fine: ' + ranged);
        check(await field('max_ratio').getAttribute('aria-invalid') === null, 'the corrected field is no longer marked');
        check(savedBodies.length === 0, 'still nothing sent');
        await frame.locator('#cancelPreferences').click();
        await page.waitForSelector('#preferencesPage', {state: 'detached'});
        check(JSON.stringify(await getPrefs(baseUrl)) === JSON.stringify(before), 'nothing changed');

        // a refusal only the server can make names the field by its label
        frame = await openOptions();
        await showTab(frame, 'PrefWebUITab');
        await typeInto('web_ui_address', 'no address');
        await showTab(frame, 'PrefDownloadsTab');
        refusalExpected = true;
        await frame.locator('#savePreferences').click();
        await frame.locator('#dialogError', {hasText: 'not an IP address'}).waitFor();
        refusalExpected = false;
        const refused = await error();
        check(refused === 'IP address: not an IP address, "*" or empty', 'the refused field is named: ' + refused);
        check(await field('web_ui_address').getAttribute('aria-invalid') === 'true', 'the refused field is marked');
        check(await frame.locator('#PrefWebUITab').isVisible(), 'the tab of the refused field is shown');
        await frame.locator('#cancelPreferences').click();
        await page.waitForSelector('#preferencesPage', {state: 'detached'});
        savedBodies.length = 0;

        // ticking both share limits on a fresh profile stores what was shown
        frame = await openOptions();
        await showTab(frame, 'PrefBittorrentTab');
        await field('max_ratio_enabled').check();
        await field('max_seeding_time_enabled').check();
        await saveAndWaitClosed(frame);
        const limits = await getPrefs(baseUrl);
        check(limits.max_ratio_enabled === true && limits.max_ratio === 1, 'ratio limit stored: ' + limits.max_ratio);
        check(limits.max_seeding_time_enabled === true && limits.max_seeding_time === 1440
            , 'seeding time limit stored: ' + limits.max_seeding_time);
        check(savedBodies.length === 1, 'one call');
    }
    else if (mode === 'pages') {
        // 800 px: the main window's toolbar and status bar keep one line
        await page.setViewportSize({width: 800, height: 600});
        await page.goto(baseUrl + '/');
        await page.waitForSelector('#loginform');
        const oneLine = (selector) => page.$$eval(selector, (els) => els.filter((el) => el.offsetParent !== null)
            .filter((el) => {
                const style = getComputedStyle(el);
                if (parseFloat(style.fontSize) === 0)
                    return false;   // shown by its icon alone
                const line = parseFloat(style.lineHeight) || (parseFloat(style.fontSize) * 1.4);
                const inner = el.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
                return inner > line * 1.5;
            }).map((el) => el.id || el.getAttribute('for') || el.textContent));
        // the login page: each label on the row of its field
        const rows = await page.$$eval('#loginform label', (labels) => labels.map((label) => {
            const input = document.getElementById(label.htmlFor).getBoundingClientRect();
            const box = label.getBoundingClientRect();
            return Math.abs((box.top + box.bottom) / 2 - (input.top + input.bottom) / 2) < (input.height / 2);
        }));
        check(rows.length === 2 && rows.every((same) => same), 'labels beside their fields: ' + rows);
        check((await oneLine('#loginform label')).length === 0, 'login labels on one line');
        check(!await page.isDisabled('#login'), 'the script lets the form be sent');
        await submitLogin(page);
        const wrapped = await oneLine('#toolbar button, #statusBar > *');
        check(wrapped.length === 0, 'wrapped at 800 px: ' + wrapped);
        check(await page.$eval('#toolbar', (bar) => bar.scrollWidth <= bar.clientWidth), 'every button in view at 800 px');
        check(await page.getAttribute('#topPrioButton', 'title') === 'Move to Top', 'a button shown by its icon has a tooltip');
        // the queue column holds four digits
        const fits = await page.evaluate(() => {
            const cell = document.querySelector('#transferList .dynamicTableHeaderCell[data-column="priority"]')
                || document.querySelector('#transferList [data-column="priority"]');
            const style = getComputedStyle(cell);
            const context = document.createElement('canvas').getContext('2d');
            context.font = style.font;
            const room = cell.getBoundingClientRect().width - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
            return room >= context.measureText('9999').width;
        });
        check(fits, 'the # column holds 9999');
        const names = await page.$$eval('#topPrioButton, #topPrioLink', (els) => els.map((el) => el.textContent));
        check(names.length === 2 && names[0] === names[1], 'one wording for the queue moves: ' + names);

        // File > Exit: the message stays while the program is gone
        page.removeAllListeners('dialog');
        page.once('dialog', (dialog) => dialog.accept());
        await clickMenu('exitLink');
        await page.locator('#error_div', {hasText: 'Fernwhistle has been shutdown'}).waitFor();
        check(await ask('EXITED') === 'YES', 'the daemon has ended');
        // a poll would fail and put "not reachable" in its place
        const polled = await page.waitForRequest((r) => r.url().includes('/api/v2/sync/maindata'), {timeout: 5000})
            .then(() => true, () => false);
        check(!polled, 'nothing is asked of the ended program');
        check(await page.textContent('#error_div') === 'Fernwhistle has been shutdown', 'the message stays: '
            + await page.textContent('#error_div'));
    }
    else {
        throw new Error('unknown mode ' + mode);
    }
});
