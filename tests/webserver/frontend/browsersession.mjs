// What every front-end script shares: a headless Chromium page that
// records page errors, console errors, HTTP answers >= 400 and JS dialogs
// as problems, the request/reply lines to the parent test on stdio, and the
// final "PASSED"/"FAILED" verdict.
import {createInterface} from 'node:readline';
import {chromium} from 'playwright-core';

export const TIMEOUT = Number(process.env.FWH_TIMEOUT_MS || 20000);

export const check = (condition, message) => {
    if (!condition)
        throw new Error(message);
};

// allowed: tells answers >= 400 that a script expects, by their address
export async function startBrowser({allowed = () => false} = {})
{
    const lines = createInterface({input: process.stdin});
    const nextLine = () => new Promise((resolve) => lines.once('line', resolve));
    const ask = async (request) => {
        process.stdout.write(request + '\n');
        return nextLine();
    };

    const problems = [];
    const browser = await chromium.launch({
        executablePath: process.env.FWH_CHROMIUM || '/usr/bin/chromium',
        headless: true,
        args: ['--no-sandbox'],
    });
    const context = await browser.newContext({acceptDownloads: true});
    const page = await context.newPage();
    page.setDefaultTimeout(TIMEOUT);
    page.on('pageerror', (error) => problems.push('page error: ' + error.message));
    // Failed requests are told by their answers below; the console repeats
    // them without the address.
    page.on('console', (msg) => {
        if ((msg.type() === 'error') && !/^Failed to load resource/.test(msg.text()))
            problems.push('console error: ' + msg.text());
    });
    page.on('response', (response) => {
        if ((response.status() >= 400) && !allowed(response.url()))
            problems.push('HTTP ' + response.status() + ' for ' + response.url());
    });
    page.on('dialog', async (dialog) => {
        problems.push('dialog: ' + dialog.message());
        await dialog.dismiss();
    });

    // Runs the steps, then reports and exits.
    const run = async (steps) => {
        try {
            await steps();
        }
        catch (error) {
            problems.push(error.message);
        }
        await browser.close();
        lines.close();
        for (const problem of problems)
            process.stdout.write('PROBLEM ' + problem + '\n');
        process.stdout.write(problems.length ? 'FAILED\n' : 'PASSED\n');
        process.exit(problems.length ? 1 : 0);
    };

    return {browser, context, page, problems, ask, run};
}

// The transfer list, its context menu and the dialog windows of the main page.
export function transferListHelpers(page)
{
    const exactly = (text) => new RegExp('^' + text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '$');
    const row = (name) => page.locator('#transferList .dynamicTableRow', {
        has: page.locator('[data-column="name"]', {hasText: exactly(name)})});
    const cell = (name, column) => row(name).locator('[data-column="' + column + '"]');

    const dialogFrame = async (windowId) => {
        await page.waitForSelector('#' + windowId + '_iframe');
        const frame = page.frameLocator('#' + windowId + '_iframe');
        await frame.locator('body[data-window-id="' + windowId + '"]').waitFor();
        return frame;
    };

    const submitAndClose = async (frame, windowId) => {
        await frame.locator('#submitButton').click();
        await page.waitForSelector('#' + windowId, {state: 'detached'});
    };

    const contextMenu = async (name, entry, submenu) => {
        await row(name).click();
        await row(name).click({button: 'right'});
        if (submenu) {
            await page.hover('.contextMenu li[data-menu-id="' + submenu + '"]');
            await page.click('.contextMenu .submenu li[data-menu-id="' + entry + '"]');
        }
        else {
            await page.click('.contextMenu > li[data-menu-id="' + entry + '"]');
        }
    };

    const hashOf = (name) => page.evaluate((n) => {
        for (const [hash, r] of window.fwh.client.table().rows) {
            if (r.name === n)
                return hash;
        }
        return '';
    }, name);

    // The torrent as the API reports it.
    const info = async (name) => page.evaluate(async (hash) => {
        const list = await (await fetch('api/v2/torrents/info?hashes=' + hash)).json();
        return list[0];
    }, await hashOf(name));

    return {exactly, row, cell, dialogFrame, submitAndClose, contextMenu, hashOf, info};
}
