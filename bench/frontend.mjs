// The web UI's own costs with many torrents, in headless Chromium: login to
// the first full list drawn, main-thread script time per incremental
// update while torrents change between polls, and the page's heap.
// The script time is taken from the CPU profiler: the metric
// ScriptDuration leaves out promise callbacks, where the page handles
// each poll's answer.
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
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', {interval: 100});
    // the sampled time spent in the page's own scripts (the harness's
    // evaluations left out), garbage collection included
    const scriptMs = (profile) => {
        const parentOf = new Map();
        for (const node of profile.nodes) {
            for (const child of node.children || [])
                parentOf.set(child, node);
        }
        const counted = new Set();
        for (const node of profile.nodes) {
            for (let n = node; n; n = parentOf.get(n.id)) {
                if (n.callFrame.url.startsWith(baseUrl) || (n.callFrame.functionName === '(garbage collector)')) {
                    counted.add(node.id);
                    break;
                }
            }
        }
        let total = 0;
        for (let i = 0; i < profile.samples.length; ++i) {
            if (counted.has(profile.samples[i]))
                total += profile.timeDeltas[i + 1] || 0;
        }
        return total / 1000;
    };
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
        // a failure below is the one to report, not this wait's end with the browser
        waiting.catch(() => {});
        await cdp.send('Profiler.start');
        await api('torrents/setCategory', {hashes: batch.join('|'), category});
        const before = await metrics();
        const response = await waiting;
        await response.finished();
        // the page has taken in the answer, then drawn it
        await page.waitForFunction(([ids, name]) => ids.every((id) => fwh.client.table().rows.get(id)?.category === name)
            , [batch, category], {polling: 'raf'});
        await settled();
        const after = await metrics();
        const {profile} = await cdp.send('Profiler.stop');
        perUpdate.push(scriptMs(profile));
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
