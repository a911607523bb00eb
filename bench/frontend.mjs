// The web UI's own costs with many torrents, in headless Chromium: login to
// the first full list drawn, main-thread script time per incremental
// update while torrents change between polls, and the page's heap.
// Run by bench/run.py with FWH_BASE_URL, FWH_USERNAME, FWH_PASSWORD,
// FWH_TORRENT_COUNT, FWH_UPDATES and FWH_CHANGED; prints one JSON line.
import {createRequire} from 'node:module';
import {fileURLToPath} from 'node:url';
import path from 'node:path';

// playwright-core is installed for the browser tests
const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', 'tests', 'package.json'));
const {chromium} = require('playwright-core');

const baseUrl = process.env.FWH_BASE_URL;
const torrentCount = Number(process.env.FWH_TORRENT_COUNT);
const updates = Number(process.env.FWH_UPDATES);
const changed = Number(process.env.FWH_CHANGED);
const TIMEOUT = 300000;

const problems = [];
const browser = await chromium.launch({
    executablePath: process.env.FWH_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox'],
});

try {
    const context = await browser.newContext({viewport: {width: 1600, height: 1000}});
    const page = await context.newPage();
    page.setDefaultTimeout(TIMEOUT);
    page.on('pageerror', (error) => problems.push('page error: ' + error.message));
    page.on('response', (response) => {
        if (response.status() >= 400)
            problems.push('HTTP ' + response.status() + ' for ' + response.url());
    });
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const metrics = async () => {
        const {metrics: list} = await cdp.send('Performance.getMetrics');
        return Object.fromEntries(list.map((m) => [m.name, m.value]));
    };

    await page.goto(baseUrl + '/');
    await page.waitForSelector('#loginform');
    await page.fill('#username', process.env.FWH_USERNAME);
    await page.fill('#password', process.env.FWH_PASSWORD);
    const loginStarted = Date.now();
    await page.click('#login');
    // drawn: the rows in view and the count of all torrents shown
    await page.waitForFunction((n) => (document.querySelectorAll('#transferList .dynamicTableRow').length > 0)
        && (document.querySelector('#all_filter .count').textContent === '(' + n + ')'), torrentCount, {polling: 'raf'});
    const firstList = Date.now() - loginStarted;

    // the API from here, with the page's own session
    const cookie = (await context.cookies()).map((c) => c.name + '=' + c.value).join('; ');
    const api = async (action, fields) => {
        const response = await fetch(baseUrl + '/api/v2/' + action, {
            method: 'POST', headers: {Cookie: cookie, 'Content-Type': 'application/x-www-form-urlencoded'},
            body: new URLSearchParams(fields).toString()});
        if (!response.ok)
            throw new Error(action + ': ' + response.status);
        return response.text();
    };
    const hashes = JSON.parse(await (await fetch(baseUrl + '/api/v2/torrents/info', {headers: {Cookie: cookie}})).text())
        .map((t) => t.hash);
    await api('torrents/createCategory', {category: 'bench-a', savePath: ''});
    await api('torrents/createCategory', {category: 'bench-b', savePath: ''});

    // one poll's answer handled: its response came and the page is idle again
    const nextUpdate = (carrying) => page.waitForResponse(async (r) => r.url().includes('/api/v2/sync/maindata')
        && (!carrying || (await r.text()).includes(carrying)));
    const settled = () => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
    await nextUpdate();
    await settled();

    const perUpdate = [];
    const taskPerUpdate = [];
    for (let i = 0; i < updates; ++i) {
        const batch = [];
        for (let k = 0; k < changed; ++k)
            batch.push(hashes[(i * changed + k) % hashes.length]);
        const category = (i % 2) ? 'bench-b' : 'bench-a';
        // a poll already under way may come back first and without the change
        const waiting = nextUpdate('"category":"' + category + '"');
        await api('torrents/setCategory', {hashes: batch.join('|'), category});
        const before = await metrics();
        const response = await waiting;
        await response.finished();
        await settled();
        const after = await metrics();
        perUpdate.push((after.ScriptDuration - before.ScriptDuration) * 1000);
        taskPerUpdate.push((after.TaskDuration - before.TaskDuration) * 1000);
    }
    perUpdate.sort((a, b) => a - b);
    taskPerUpdate.sort((a, b) => a - b);
    const memory = await metrics();

    if (problems.length > 0)
        throw new Error(problems.join('; '));
    process.stdout.write(JSON.stringify({
        first_list_ms: firstList,
        update_script_ms: perUpdate[Math.floor(perUpdate.length / 2)],
        update_script_max_ms: perUpdate[perUpdate.length - 1],
        // all the main thread did meanwhile, its waits for the poll included
        update_task_ms: taskPerUpdate[Math.floor(taskPerUpdate.length / 2)],
        heap_mib: memory.JSHeapUsedSize / 2 ** 20,
    }) + '\n');
}
finally {
    await browser.close();
}
