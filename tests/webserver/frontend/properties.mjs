// The properties panel in headless Chromium: the tabs of a torrent that
// downloads from a real seed, renaming a file and skipping another. Run by
// tst_frontend with FWH_BASE_URL, FWH_USERNAME, FWH_PASSWORD, FWH_TRACKER_URL,
// FWH_WEB_SEED, FWH_TORRENT_NAME and FWH_SNIPPET_FILE. It asks its parent on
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
const page = await context.newPage();
page.setDefaultTimeout(TIMEOUT);
page.on('pageerror', (error) => problems.push('page error: ' + error.message));
page.on('console', (msg) => {
    if ((msg.type() === 'error') && !/^Failed to load resource/.test(msg.text()))
        problems.push('console error: ' + msg.text());
});
page.on('response', (response) => {
    if (response.status() >= 400)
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

    // HTTP Sources
    step = 'HTTP sources';
    await page.click('#PropWebSeedsLink');
    await waitForCell('webseedsTable', 'url', process.env.FWH_WEB_SEED);

    // Peers: the seed on 127.0.0.1, once it has offered itself
    step = 'peers';
    await page.click('#PropPeersLink');
    await until(async () => {
        if ((await cellTexts('peersTable', 'ip')).includes('127.0.0.1'))
            return true;
        check(await ask('SEED') === 'OK', 'the seed offers itself');
        await page.waitForFunction(() => [...document.querySelectorAll('#peersTable [data-column="ip"]')]
            .some((c) => c.textContent === '127.0.0.1'), null, {timeout: 3000}).catch(() => {});
        return false;
    }, 60000, 'the seed shows among the peers');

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
    const dialog = page.frameLocator('#renameFilePage_iframe');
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

await browser.close();
lines.close();
for (const problem of problems)
    process.stdout.write('PROBLEM ' + problem + '\n');
process.stdout.write(problems.length ? 'FAILED\n' : 'PASSED\n');
process.exit(problems.length ? 1 : 0);
