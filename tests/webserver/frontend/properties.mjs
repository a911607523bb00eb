// The properties panel in headless Chromium: the tabs of a torrent that
// downloads from a real seed, renaming a file and skipping another. Run by
// tst_frontend with FWH_BASE_URL, FWH_USERNAME, FWH_PASSWORD, FWH_TRACKER_URL,
// FWH_WEB_SEED, FWH_SEED_PORT, FWH_TORRENT_NAME and FWH_SNIPPET_FILE. It asks its parent on
// stdout: "SEED" (the seed offers itself to the program) and
// "EXISTS <path>" (a file below the save path), one answer line each.
import {createInterface} from 'node:readline';
import {chromium} from 'playwright-core';

const baseUrl = process.env.FWH_BASE_URL;
const TIMEOUT = Number(process.env.FWH_TIMEOUT_MS || 20000);
const DOWNLOAD_TIMEOUT = Number(process.env.FWH_DOWNLOAD_TIMEOUT_MS || 120000);
const snippetFile = process.env.FWH_SNIPPET_FILE;

const lines = createInterface({input: process.stdin});
const nextLine = () => new Promise((resolve) => lines.once('line', resolve));
const ask = async (request) => {
    process.stdout.write(request + '\n');
    return nextLine();
};

const problems = [];
const check = (condition, message) => {
    if (!condition)
        throw new Error(message);
};

const browser = await chromium.launch({
    executablePath: process.env.FWH_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox'],
});
const context = await browser.newContext();
await context.grantPermissions(['clipboard-read', 'clipboard-write'], {origin: baseUrl});
const page = await context.newPage();
page.setDefaultTimeout(TIMEOUT);
page.on('pageerror', (error) => problems.push('page error: ' + error.message));
page.on('console', (msg) => {
    if ((msg.type() === 'error') && !/^Failed to load resource/.test(msg.text()))
        problems.push('console error: ' + msg.text());
});
// refusals the script provokes: "status path", each taken once
const expectedRefusals = [];
page.on('response', (response) => {
    if (response.status() < 400)
        return;
    const refusal = expectedRefusals.indexOf(response.status() + ' ' + new URL(response.url()).pathname);
    if (refusal >= 0)
        expectedRefusals.splice(refusal, 1);
    else
        problems.push('HTTP ' + response.status() + ' for ' + response.url());
});
page.on('dialog', async (dialog) => {
    problems.push('dialog: ' + dialog.message());
    await dialog.dismiss();
});
const requests = new Map();
page.on('request', (request) => {
    const action = new URL(request.url()).pathname.replace(/^\/api\/v2\//, '');
    requests.set(action, (requests.get(action) || 0) + 1);
});
const requestCount = (action) => requests.get(action) || 0;

const cellTexts = (tableId, column) => page.$$eval('#' + tableId + ' .dynamicTableRow [data-column="' + column + '"]'
    , (cells) => cells.map((c) => c.textContent));
const waitForCell = (tableId, column, text) => page.waitForFunction(([id, name, wanted]) =>
    [...document.querySelectorAll('#' + id + ' .dynamicTableRow [data-column="' + name + '"]')]
        .some((cell) => cell.textContent === wanted), [tableId, column, text]);
const fileRow = (path) => page.locator('.fileTreeRow[data-path=' + JSON.stringify(path) + ']');
const apiFiles = () => page.evaluate(() => fetch('api/v2/torrents/files?hash=' + fwh.properties.currentHash())
    .then((r) => r.json()));
const until = async (condition, timeout, message) => {
    const end = Date.now() + timeout;
    while (!(await condition())) {
        check(Date.now() < end, message);
        await page.waitForTimeout(500);
    }
};

// what the script was doing, for the failure message
let step = 'login';
try {
    await page.goto(baseUrl + '/');
    await page.fill('#username', process.env.FWH_USERNAME);
    await page.fill('#password', process.env.FWH_PASSWORD);
    await page.click('#login');
    await page.waitForSelector('#transferList .dynamicTableRow');
    await page.waitForSelector('#propertiesPanel[data-ready="true"]');
    await page.click('#transferList .dynamicTableRow [data-column="name"]');

    // General: the HTML name is text, nothing came of it
    step = 'general';
    await page.click('#PropGeneralLink');
    await page.waitForFunction((name) => document.getElementById('torrent_name').textContent === name
        , process.env.FWH_TORRENT_NAME);
    await page.waitForFunction(() => document.getElementById('pieces').textContent.length > 0);
    check(await page.$$eval('img', (images) => images.filter((i) => i.getAttribute('src') === 'x').length) === 0
        , 'no image came from the torrent name');

    // Trackers: the torrent's tracker beside the DHT, PeX and LSD rows
    step = 'trackers';
    await page.click('#PropTrackersLink');
    await waitForCell('trackersTable', 'url', process.env.FWH_TRACKER_URL);
    const trackerUrls = await cellTexts('trackersTable', 'url');
    check(['** [DHT] **', '** [PeX] **', '** [LSD] **'].every((u) => trackerUrls.includes(u)), 'pseudo trackers: ' + trackerUrls);
    check(trackerUrls.length === 4, 'four tracker rows: ' + trackerUrls);

    // add, edit, copy and remove a tracker through the menu and its dialogs
    step = 'tracker dialogs';
    const trackerMenu = async (url, entry) => {
        await page.locator('#trackersTable .dynamicTableRow', {has: page.locator('[data-column="url"]', {hasText: url})})
            .first().click({button: 'right'});
        await page.click('.contextMenu li:has-text(' + JSON.stringify(entry) + ')');
    };
    const added = 'http://127.0.0.1:1/added';
    const edited = 'http://127.0.0.1:1/edited';
    await trackerMenu(process.env.FWH_TRACKER_URL, 'Add trackers...');
    let dialog = page.frameLocator('#trackersPage_iframe');
    await dialog.locator('#trackersUrls').fill(added);
    await dialog.locator('#okButton').click();
    await page.waitForSelector('#trackersPage', {state: 'detached'});
    await waitForCell('trackersTable', 'url', added);

    await trackerMenu(added, 'Edit tracker URL...');
    dialog = page.frameLocator('#trackersEditPage_iframe');
    check(await dialog.locator('#trackerUrl').inputValue() === added, 'the edit dialog shows the URL');
    expectedRefusals.push('409 /api/v2/torrents/editTracker');
    await dialog.locator('#trackerUrl').fill(process.env.FWH_TRACKER_URL);
    await dialog.locator('#okButton').click();
    await dialog.locator('#error').filter({hasText: 'already exists'}).waitFor();
    await dialog.locator('#trackerUrl').fill(edited);
    await dialog.locator('#okButton').click();
    await page.waitForSelector('#trackersEditPage', {state: 'detached'});
    await waitForCell('trackersTable', 'url', edited);
    check(!(await cellTexts('trackersTable', 'url')).includes(added), 'the old URL is gone');

    await trackerMenu(edited, 'Copy tracker URL');
    check(await page.evaluate(() => navigator.clipboard.readText()) === edited, 'the URL is copied');

    await trackerMenu(edited, 'Remove tracker');
    await page.waitForFunction((url) => ![...document.querySelectorAll('#trackersTable [data-column="url"]')]
        .some((cell) => cell.textContent === url), edited);
    check((await cellTexts('trackersTable', 'url')).includes(process.env.FWH_TRACKER_URL), 'the other tracker stays');

    // HTTP Sources
    step = 'HTTP sources';
    await page.click('#PropWebSeedsLink');
    await waitForCell('webseedsTable', 'url', process.env.FWH_WEB_SEED);

    // Peers: the seed on 127.0.0.1, once it has offered itself
    step = 'peers';
    await page.click('#PropPeersLink');
    // the add peers dialog refuses what is no address, and takes the seed's
    await page.click('#peersTable .dynamicTableViewport', {button: 'right'});
    await page.click('.contextMenu li:has-text("Add peers...")');
    dialog = page.frameLocator('#addPeersPage_iframe');
    expectedRefusals.push('400 /api/v2/torrents/addPeers');
    await dialog.locator('#peers').fill('no address');
    await dialog.locator('#okButton').click();
    await dialog.locator('#error').filter({hasText: 'No valid peers'}).waitFor();
    await dialog.locator('#peers').fill('127.0.0.1:' + process.env.FWH_SEED_PORT);
    await dialog.locator('#okButton').click();
    await page.waitForSelector('#addPeersPage', {state: 'detached'});
    await until(async () => {
        if ((await cellTexts('peersTable', 'ip')).includes('127.0.0.1'))
            return true;
        check(await ask('SEED') === 'OK', 'the seed offers itself');
        await page.waitForFunction(() => [...document.querySelectorAll('#peersTable [data-column="ip"]')]
            .some((c) => c.textContent === '127.0.0.1'), null, {timeout: 3000}).catch(() => {});
        return false;
    }, 60000, 'the seed shows among the peers');
    await page.locator('#peersTable .dynamicTableRow', {has: page.locator('[data-column="ip"]', {hasText: '127.0.0.1'})})
        .first().click({button: 'right'});
    await page.click('.contextMenu li:has-text("Copy IP:port")');
    check(/^127\.0\.0\.1:\d+$/.test(await page.evaluate(() => navigator.clipboard.readText())), 'the address is copied');

    // Content: the tree with every file; only the shown tab polls
    step = 'content';
    await page.click('#PropFilesLink');
    const peersPolls = requestCount('sync/torrentPeers');
    const mainPolls = requestCount('sync/maindata');
    for (const path of ['multi', 'multi/extras', 'multi/big.bin', snippetFile, 'multi/extras/skip.bin'])
        await fileRow(path).waitFor();
    check(await fileRow(snippetFile).locator('.fileTreeName').textContent() === snippetFile.split('/').pop()
        , 'the HTML file name is text');
    await until(async () => requestCount('sync/maindata') >= (mainPolls + 3), 20000, 'the main window keeps polling');
    check(requestCount('sync/torrentPeers') === peersPolls, 'the hidden Peers tab does not poll');

    // "do not download" reaches the torrent
    step = 'do not download';
    await fileRow('multi/extras/skip.bin').locator('select').selectOption('0');
    await until(async () => (await apiFiles()).some((f) => (f.name === 'multi/extras/skip.bin') && (f.priority === 0))
        , 10000, 'the file is not downloaded');
    await page.waitForFunction(() => {
        const row = document.querySelector('.fileTreeRow[data-path="multi/extras/skip.bin"]');
        return row && (row.querySelector('select').value === '0') && !row.querySelector('input').checked;
    });
    check(await fileRow('multi').locator('select').inputValue() === '-1', 'the top folder shows mixed priorities');
    check(await fileRow('multi/extras').locator('select').inputValue() === '0', 'a folder of skipped files is skipped');

    // the wanted files arrive from the seed
    step = 'download';
    await until(async () => (await apiFiles()).filter((f) => f.name !== 'multi/extras/skip.bin').every((f) => f.progress === 1)
        , DOWNLOAD_TIMEOUT, 'the wanted files are downloaded');
    await page.waitForFunction(() => document.querySelector('.fileTreeRow[data-path="multi/big.bin"] .progressBarText')
        .textContent === '100.0%', null, {timeout: 10000});

    // rename through the dialog; the file moves on disk
    step = 'rename';
    await fileRow(snippetFile).locator('.fileTreeName').click({button: 'right'});
    await page.click('.contextMenu li:has-text("Rename...")');
    dialog = page.frameLocator('#renameFilePage_iframe');
    await dialog.locator('#rename').fill('notes.txt');
    await dialog.locator('#okButton').click();
    await page.waitForSelector('#renameFilePage', {state: 'detached'});
    await fileRow('multi/notes.txt').waitFor({timeout: 10000});
    await until(async () => (await ask('EXISTS multi/notes.txt')) === 'YES', 10000, 'the renamed file is on disk');
    check(await ask('EXISTS ' + snippetFile) === 'NO', 'the old name is gone from disk');

    // collapsed state and tab survive a reload; a collapsed panel does not poll
    step = 'collapse';
    await page.click('#propertiesToggle');
    check(await page.$eval('#propertiesPanel', (p) => p.classList.contains('collapsed')), 'the panel collapses');
    await page.reload();
    await page.waitForSelector('#propertiesPanel[data-ready="true"]');
    check(await page.$eval('#propertiesPanel', (p) => p.classList.contains('collapsed')), 'collapsed after a reload');
    await page.click('#transferList .dynamicTableRow [data-column="name"]');
    const filesPolls = requestCount('torrents/files');
    await page.click('#propertiesToggle');
    check(await page.$eval('#PropFilesLink', (t) => t.classList.contains('selected')), 'the Content tab is kept');
    await until(async () => requestCount('torrents/files') > filesPolls, 10000, 'the expanded panel polls again');
}
catch (error) {
    problems.push(step + ': ' + error.message);
}
if (expectedRefusals.length > 0)
    problems.push('refusals that did not come: ' + expectedRefusals.join(', '));

await browser.close();
lines.close();
for (const problem of problems)
    process.stdout.write('PROBLEM ' + problem + '\n');
process.stdout.write(problems.length ? 'FAILED\n' : 'PASSED\n');
process.exit(problems.length ? 1 : 0);
