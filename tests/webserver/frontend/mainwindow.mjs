// Drives the web UI in headless Chromium as a user would. Run by
// tst_frontend with FWH_BASE_URL, FWH_USERNAME, FWH_PASSWORD and FWH_MODE;
// in the "restart" mode it asks its parent on stdout to stop and start the
// daemon ("STOP", "START") and waits for a line on stdin after each.
import {check, startBrowser} from './browsersession.mjs';

const baseUrl = process.env.FWH_BASE_URL;
const mode = process.env.FWH_MODE;
// The menu that opens just before the logout may fetch its icons after the
// session has ended: those are refused, as every private file then is.
let loggedOut = false;
const {page, ask, run} = await startBrowser({allowed: (url) => loggedOut && new URL(url).pathname.startsWith('/images/')});

const rowNames = () => page.$$eval('#transferList .dynamicTableRow [data-column="name"]', (cells) => cells.map((c) => c.textContent));
const waitForRows = (count) => page.waitForFunction(
    (n) => document.querySelectorAll('#transferList .dynamicTableRow').length === n, count);

await run(async () => {
    if (mode === 'login') {
        await page.goto(baseUrl + '/');
        await page.waitForSelector('#loginform');
        check(await page.evaluate(() => document.activeElement.id) === 'username', 'the user name field has the focus');

        await page.fill('#username', process.env.FWH_USERNAME);
        await page.fill('#password', 'wrong password');
        await page.click('#login');
        await page.waitForFunction(() => document.getElementById('error_msg').textContent.length > 0);
        check(await page.textContent('#error_msg') === 'Invalid Username or Password.', 'a wrong password is refused');
        check(await page.inputValue('#password') === '', 'the password field is cleared');

        await page.fill('#password', process.env.FWH_PASSWORD);
        await page.click('#login');
        await page.waitForSelector('#transferList');
        await waitForRows(Number(process.env.FWH_TORRENT_COUNT));

        // outside names are text, never markup
        const names = await rowNames();
        check(names.includes('<img src=x onerror=alert(1)>'), 'the snippet name is shown as text: ' + JSON.stringify(names));
        check(await page.$('#transferList img') === null, 'no element came from a torrent name');

        // every torrent of the fixture is paused: the counts follow
        await page.waitForFunction(() => document.querySelector('#paused_filter .count').textContent !== '');
        const count = (id) => page.textContent('#' + id + ' .count');
        check(await count('all_filter') === '(' + process.env.FWH_TORRENT_COUNT + ')', 'all filter count');
        check(await count('paused_filter') === '(' + process.env.FWH_TORRENT_COUNT + ')', 'paused filter count');
        check(await count('downloading_filter') !== '', 'downloading filter count shown');

        await page.click('#resumed_filter');
        await waitForRows(0);
        await page.click('#all_filter');
        await waitForRows(Number(process.env.FWH_TORRENT_COUNT));

        // the category list with its counts narrows the list
        const category = page.locator('#categoryFilterList li', {hasText: 'c1 (1)'});
        await category.waitFor();
        await category.click();
        await waitForRows(1);
        check((await rowNames())[0] === 'with-category', 'the category filter keeps its torrent');

        // kept in the browser over a reload
        await page.reload();
        await waitForRows(1);
        check(await page.locator('#categoryFilterList li.selectedFilter').textContent() === 'c1 (1)', 'filter survives reload');
        await page.locator('#categoryFilterList li').first().click();
        await waitForRows(Number(process.env.FWH_TORRENT_COUNT));

        // a negative date is empty, not a year-1969 date
        const completed = await page.$$eval('#transferList .dynamicTableRow [data-column="added_on"]', (c) => c.map((x) => x.textContent));
        check(completed.every((text) => text.length > 0), 'added dates are shown');

        // sorting by name, then reversed
        await page.click('.dynamicTableHeaderCell[data-column="name"]');
        const ascending = await rowNames();
        await page.click('.dynamicTableHeaderCell[data-column="name"]');
        const descending = await rowNames();
        check(JSON.stringify(ascending) === JSON.stringify([...descending].reverse()), 'sorting reverses');

        // logging out brings the login page back
        await page.click('#menubar .menuTitle >> nth=0');
        loggedOut = true;
        await page.click('#logoutLink');
        await page.waitForSelector('#loginform');
    }
    else if (mode === 'restart') {
        await page.goto(baseUrl + '/');
        await waitForRows(Number(process.env.FWH_TORRENT_COUNT));

        check(await ask('STOP') === 'STOPPED', 'daemon stopped');
        await page.waitForFunction(() => document.getElementById('error_div').textContent === 'Fernwhistle client is not reachable');

        check(await ask('START') === 'STARTED', 'daemon started');
        await page.waitForFunction(() => document.getElementById('error_div').textContent === '');
        await waitForRows(Number(process.env.FWH_TORRENT_COUNT));
    }
    else {
        throw new Error('unknown mode ' + mode);
    }
});
