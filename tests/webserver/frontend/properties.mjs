// The properties panel of the selected torrent as a user drives it: its
// five tabs for a torrent that downloads from a real seed, the tracker and
// peer dialogs, skipping a file and renaming one (see
// tst_frontendproperties). The parent answers "SEED" (the seed offers
// itself to the program), "FAST" (the seed lifts its trickle) and
// "EXISTS <path>" (YES or NO: a file below the save path).
import {check, startBrowser, transferListHelpers} from './browsersession.mjs';

const env = process.env;
const DOWNLOAD_TIMEOUT = Number(env.FWH_DOWNLOAD_TIMEOUT_MS || 120000);
const snippetFile = env.FWH_SNIPPET_FILE;

const {context, page, problems, ask, run} = await startBrowser();
await context.grantPermissions(['clipboard-read', 'clipboard-write'], {origin: env.FWH_BASE_URL});
const {dialogFrame, submitAndClose} = transferListHelpers(page);

const requests = new Map();
page.on('request', (request) => {
    const action = new URL(request.url()).pathname.replace(/^\/api\/v2\//, '');
    requests.set(action, (requests.get(action) || 0) + 1);
});
const requestCount = (action) => requests.get(action) || 0;
// each dialog page calls only its own actions
const PAGE_ACTIONS = {
    '/addpeers.html': ['torrents/addPeers'],
    '/addtrackers.html': ['torrents/addTrackers'],
    '/edittracker.html': ['torrents/editTracker'],
    '/rename_file.html': ['torrents/renameFile', 'torrents/renameFolder'],
};
const dialogCalls = new Map();
page.on('request', (request) => {
    const url = new URL(request.url());
    const frameUrl = request.frame().url();
    if (!url.pathname.startsWith('/api/v2/') || !frameUrl)
        return;
    const from = new URL(frameUrl).pathname;
    if (!PAGE_ACTIONS[from])
        return;
    const action = url.pathname.slice('/api/v2/'.length);
    dialogCalls.set(from, (dialogCalls.get(from) || 0) + 1);
    if (!PAGE_ACTIONS[from].includes(action))
        problems.push(from + ' called ' + action);
});
let fullPeerRequests = 0;
page.on('request', (request) => {
    const url = new URL(request.url());
    if ((url.pathname === '/api/v2/sync/torrentPeers') && (url.searchParams.get('rid') === '0'))
        ++fullPeerRequests;
});

// A refusal the script provoked is no problem; it must have come.
const takeRefusal = (status, action) => {
    const index = problems.indexOf('HTTP ' + status + ' for ' + env.FWH_BASE_URL + '/api/v2/' + action);
    check(index >= 0, 'the refusal came: ' + status + ' ' + action);
    problems.splice(index, 1);
};

const until = async (what, condition, timeoutMs) => {
    const end = Date.now() + timeoutMs;
    while (!(await condition())) {
        check(Date.now() < end, 'timed out: ' + what);
        await page.waitForTimeout(500);
    }
};

// the seed on 127.0.0.1 in the Peers tab, once connected either way
const seedAmongPeers = () => until('the seed shows among the peers', async () => {
    if ((await cellTexts('peersTable', 'ip')).includes('127.0.0.1'))
        return true;
    check(await ask('SEED') === 'OK', 'the seed offers itself');
    await page.waitForFunction(() => [...document.querySelectorAll('#peersTable [data-column="ip"]')]
        .some((c) => c.textContent === '127.0.0.1'), null, {timeout: 3000}).catch(() => {});
    return false;
}, 60000);
const cellTexts = (tableId, column) => page.$$eval('#' + tableId + ' .dynamicTableRow [data-column="' + column + '"]'
    , (cells) => cells.map((c) => c.textContent));
const waitForCell = (tableId, column, text) => page.waitForFunction(([id, name, wanted]) =>
    [...document.querySelectorAll('#' + id + ' .dynamicTableRow [data-column="' + name + '"]')]
        .some((cell) => cell.textContent === wanted), [tableId, column, text]);
const tableRow = (tableId, column, text) => page.locator('#' + tableId + ' .dynamicTableRow', {
    has: page.locator('[data-column="' + column + '"]', {hasText: text})}).first();
const menu = (id) => page.click('.contextMenu li[data-menu-id="' + id + '"]');
const fileRow = (path) => page.locator('.fileTreeRow[data-path=' + JSON.stringify(path) + ']');
const apiFiles = () => page.evaluate(() => fetch('api/v2/torrents/files?hash=' + fwh.properties.currentHash())
    .then((r) => r.json()));

// Each step names itself in a failure.
const step = async (name, work) => {
    try {
        await work();
    }
    catch (error) {
        throw new Error(name + ': ' + error.message);
    }
};

await run(async () => {
    await step('login', async () => {
        await page.goto(env.FWH_BASE_URL + '/');
        await page.fill('#username', env.FWH_USERNAME);
        await page.fill('#password', env.FWH_PASSWORD);
        await page.click('#login');
        await page.waitForSelector('#transferList .dynamicTableRow');
        await page.waitForSelector('#propertiesPanel[data-ready="true"]');
        await page.click('#transferList .dynamicTableRow [data-column="name"]');
    });

    await step('general', async () => {
        // the HTML name is text, nothing came of it
        await page.click('#PropGeneralLink');
        await page.waitForFunction((name) => document.getElementById('torrent_name').textContent === name
            , env.FWH_TORRENT_NAME);
        await page.waitForFunction(() => document.getElementById('pieces').textContent.length > 0);
        check(await page.$$eval('img', (images) => images.filter((i) => i.getAttribute('src') === 'x').length) === 0
            , 'no image came from the torrent name');
    });

    await step('trackers', async () => {
        await page.click('#PropTrackersLink');
        await waitForCell('trackersTable', 'url', env.FWH_TRACKER_URL);
        const urls = await cellTexts('trackersTable', 'url');
        check(['** [DHT] **', '** [PeX] **', '** [LSD] **'].every((u) => urls.includes(u)), 'pseudo trackers: ' + urls);
        check(urls.length === 4, 'four tracker rows: ' + urls);
        await page.waitForFunction((url) => [...document.querySelectorAll('#trackersTable .dynamicTableRow')].some((row) =>
            (row.querySelector('[data-column="url"]').textContent === url)
            && (row.querySelector('[data-column="status"]').textContent === 'Not working')), env.FWH_TRACKER_URL);
    });

    await step('tracker dialogs', async () => {
        const added = 'http://127.0.0.1:1/added';
        const edited = 'http://127.0.0.1:1/edited';
        await tableRow('trackersTable', 'url', env.FWH_TRACKER_URL).click({button: 'right'});
        await menu('addTrackers');
        let frame = await dialogFrame('trackersPage');
        await frame.locator('#trackersUrls').fill(added);
        await submitAndClose(frame, 'trackersPage');
        await waitForCell('trackersTable', 'url', added);

        await tableRow('trackersTable', 'url', added).click();
        await tableRow('trackersTable', 'url', added).click({button: 'right'});
        await menu('editTracker');
        frame = await dialogFrame('trackersEditPage');
        check(await frame.locator('#trackerUrl').inputValue() === added, 'the edit dialog shows the URL');
        // a URL the torrent has already is refused, the dialog stays
        await frame.locator('#trackerUrl').fill(env.FWH_TRACKER_URL);
        await frame.locator('#submitButton').click();
        await frame.locator('#dialogError').filter({hasText: 'already exists'}).waitFor();
        takeRefusal(409, 'torrents/editTracker');
        await frame.locator('#trackerUrl').fill(edited);
        await submitAndClose(frame, 'trackersEditPage');
        await waitForCell('trackersTable', 'url', edited);
        check(!(await cellTexts('trackersTable', 'url')).includes(added), 'the old URL is gone');

        await tableRow('trackersTable', 'url', edited).click({button: 'right'});
        await menu('copyTrackerUrl');
        check(await page.evaluate(() => navigator.clipboard.readText()) === edited, 'the URL is copied');

        await tableRow('trackersTable', 'url', edited).click({button: 'right'});
        await menu('removeTrackers');
        await page.waitForFunction((url) => ![...document.querySelectorAll('#trackersTable [data-column="url"]')]
            .some((cell) => cell.textContent === url), edited);
        check((await cellTexts('trackersTable', 'url')).includes(env.FWH_TRACKER_URL), 'the other tracker stays');
    });

    await step('HTTP sources', async () => {
        await page.click('#PropWebSeedsLink');
        await waitForCell('webseedsTable', 'url', env.FWH_WEB_SEED);
    });

    await step('peers', async () => {
        await page.click('#PropPeersLink');
        // the add peers dialog refuses what is no address, and takes the seed's
        await page.click('#peersTable .dynamicTableViewport', {button: 'right'});
        await menu('addPeers');
        const frame = await dialogFrame('addPeersPage');
        await frame.locator('#peers').fill('no address');
        await frame.locator('#submitButton').click();
        await frame.locator('#dialogError').filter({hasText: 'No valid peers'}).waitFor();
        takeRefusal(400, 'torrents/addPeers');
        await frame.locator('#peers').fill('127.0.0.1:' + env.FWH_SEED_PORT);
        await submitAndClose(frame, 'addPeersPage');

        await seedAmongPeers();
        // its country as a flag, named in the title
        const country = tableRow('peersTable', 'ip', '127.0.0.1').locator('[data-column="country"]');
        await country.locator('img.flag[src="images/flags/de.svg"]').waitFor();
        check(await country.getAttribute('title') === 'Germany', 'the country is named');
        await tableRow('peersTable', 'ip', '127.0.0.1').click({button: 'right'});
        await menu('copyPeers');
        check(/^127\.0\.0\.1:\d+$/.test(await page.evaluate(() => navigator.clipboard.readText())), 'the address is copied');
    });

    await step('content', async () => {
        // only the shown tab polls
        await page.click('#PropFilesLink');
        const peersPolls = requestCount('sync/torrentPeers');
        const mainPolls = requestCount('sync/maindata');
        for (const path of ['multi', 'multi/extras', 'multi/big.bin', snippetFile, 'multi/extras/skip.bin'])
            await fileRow(path).waitFor();
        check(await fileRow(snippetFile).locator('.fileTreeName').textContent() === snippetFile.split('/').pop()
            , 'the HTML file name is text');
        await until('the main window keeps polling', async () => requestCount('sync/maindata') >= (mainPolls + 3), 20000);
        check(requestCount('sync/torrentPeers') === peersPolls, 'the hidden Peers tab does not poll');
    });

    await step('do not download', async () => {
        await fileRow('multi/extras/skip.bin').locator('select').selectOption('0');
        await until('the file is not downloaded'
            , async () => (await apiFiles()).some((f) => (f.name === 'multi/extras/skip.bin') && (f.priority === 0)), 10000);
        await page.waitForFunction(() => {
            const row = document.querySelector('.fileTreeRow[data-path="multi/extras/skip.bin"]');
            return row && (row.querySelector('select').value === '0') && !row.querySelector('input').checked;
        });
        check(await fileRow('multi').locator('select').inputValue() === '-1', 'the top folder shows mixed priorities');
        check(await fileRow('multi/extras').locator('select').inputValue() === '0', 'a folder of skipped files is skipped');
        // the menu sets priorities too: high, then back to normal
        await fileRow('multi/big.bin').locator('.fileTreeName').click({button: 'right'});
        await page.hover('.contextMenu li[data-menu-id="priority"]');
        await menu('priority6');
        await until('the file has high priority'
            , async () => (await apiFiles()).some((f) => (f.name === 'multi/big.bin') && (f.priority === 6)), 10000);
        await fileRow('multi/big.bin').locator('input[type="checkbox"]').uncheck();
        await fileRow('multi/big.bin').locator('input[type="checkbox"]').check();
        await until('the file has normal priority again'
            , async () => (await apiFiles()).some((f) => (f.name === 'multi/big.bin') && (f.priority === 1)), 10000);
    });

    await step('download', async () => {
        // the Peers tab stays open: the seed leaves once the wanted files are there, told by a partial update
        await page.click('#PropPeersLink');
        await seedAmongPeers();
        // the seed has trickled so far, so that slow steps before this one could not finish the download
        check(await ask('FAST') === 'OK', 'the seed speeds up');
        const fullRequests = fullPeerRequests;
        await until('the wanted files are downloaded', async () => (await apiFiles())
            .filter((f) => f.name !== 'multi/extras/skip.bin').every((f) => f.progress === 1), DOWNLOAD_TIMEOUT);
        await page.waitForFunction(() => document.querySelectorAll('#peersTable .dynamicTableRow').length === 0, null
            , {timeout: 60000});
        check(fullPeerRequests === fullRequests, 'the peers went in partial updates');
        await page.click('#PropFilesLink');
        await page.waitForFunction(() => document.querySelector('.fileTreeRow[data-path="multi/big.bin"] .progressBarText')
            .textContent === '100.0%', null, {timeout: 10000});
    });

    await step('rename', async () => {
        // through the dialog; the file moves on disk
        await fileRow(snippetFile).locator('.fileTreeName').click({button: 'right'});
        await menu('renameFile');
        const frame = await dialogFrame('renameFilePage');
        check(await frame.locator('#rename').inputValue() === snippetFile.split('/').pop(), 'the dialog shows the name');
        await frame.locator('#rename').fill('notes.txt');
        await submitAndClose(frame, 'renameFilePage');
        await fileRow('multi/notes.txt').waitFor({timeout: 10000});
        await until('the renamed file is on disk', async () => (await ask('EXISTS multi/notes.txt')) === 'YES', 10000);
        check(await ask('EXISTS ' + snippetFile) === 'NO', 'the old name is gone from disk');
    });

    await step('dialog actions', async () => {
        check(Object.keys(PAGE_ACTIONS).every((page) => dialogCalls.get(page) > 0), 'every dialog was used: '
            + JSON.stringify([...dialogCalls]));
    });

    await step('collapse', async () => {
        // the height, collapsed state and tab survive a reload; an expanded panel polls again
        const panelHeight = () => page.$eval('#propertiesPanel', (p) => p.getBoundingClientRect().height);
        const before = await panelHeight();
        const splitter = await page.$eval('#propertiesSplitter', (s) => {
            const r = s.getBoundingClientRect();
            return {x: r.x + (r.width / 2), y: r.y + (r.height / 2)};
        });
        await page.mouse.move(splitter.x, splitter.y);
        await page.mouse.down();
        await page.mouse.move(splitter.x, splitter.y - 100, {steps: 5});
        await page.mouse.up();
        const dragged = await panelHeight();
        check(Math.abs(dragged - (before + 100)) <= 2, 'the splitter resizes the panel: ' + before + ' -> ' + dragged);
        await page.reload();
        await page.waitForSelector('#propertiesPanel[data-ready="true"]');
        check(Math.abs((await panelHeight()) - dragged) <= 2, 'the height survives a reload');
        await page.click('#transferList .dynamicTableRow [data-column="name"]');
        await page.click('#propertiesToggle');
        check(await page.$eval('#propertiesPanel', (p) => p.classList.contains('collapsed')), 'the panel collapses');
        await page.reload();
        await page.waitForSelector('#propertiesPanel[data-ready="true"]');
        check(await page.$eval('#propertiesPanel', (p) => p.classList.contains('collapsed')), 'collapsed after a reload');
        await page.click('#transferList .dynamicTableRow [data-column="name"]');
        const filesPolls = requestCount('torrents/files');
        const mainPolls = requestCount('sync/maindata');
        await until('the main window keeps polling', async () => requestCount('sync/maindata') >= (mainPolls + 4), 20000);
        check(requestCount('torrents/files') === filesPolls, 'a collapsed panel does not poll');
        await page.click('#propertiesToggle');
        check(await page.$eval('#PropFilesLink', (t) => t.classList.contains('selected')), 'the Content tab is kept');
        await until('the expanded panel polls again', async () => requestCount('torrents/files') > filesPolls, 10000);

        // another main tab hides the Transfers panel, and the properties with it
        await page.click('#menubar .menuTitle:has-text("View")');
        await page.click('#showRssReader');
        await page.click('#rssTabLink');
        await page.waitForSelector('#propertiesPanel', {state: 'hidden'});
        const hiddenPolls = requestCount('torrents/files');
        await page.click('#transfersTabLink');
        await page.waitForSelector('#propertiesPanel', {state: 'visible'});
        await until('the shown panel polls again', async () => requestCount('torrents/files') > hiddenPolls, 10000);
    });
});
