// The options window, driven as a user would. Run by tst_frontendoptions with
// FWH_MODE:
//   options   the about and statistics windows show their figures; every control maps to a key; Save without a change changes
//             nothing; save path, global download limit, listen port and web
//             UI port changed and read back (the page follows the new port);
//             a too-short web UI password is refused and changes nothing.
//   watched   a watched folder added in the Downloads tab picks up a .torrent
//             the test program drops into it ("DROP").
//   language  German for the menus and the login page, then English again.
import {request} from 'playwright-core';
import {check, openSession, submitLogin, watchActions} from './tabsharness.mjs';

const baseUrl = process.env.FWH_BASE_URL;
const mode = process.env.FWH_MODE;
const FRAME = 'preferencesPage_iframe';

// the too-short password's refusal is the one failed answer a step expects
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
    else {
        throw new Error('unknown mode ' + mode);
    }
});
